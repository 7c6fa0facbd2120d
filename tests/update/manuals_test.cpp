// The manual commands: the file by language, in process (where no manual lies beside the test
// program) and end to end through vlm2-call beside the staged manuals.
#include "update/manuals.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bridge/exports.h"
#include "bridge/paths.h"
#include "support/command_fixture.h"
#include "support/fake_opener.h"
#include "support/temp_root.h"

namespace vlm {
namespace {

namespace fs = std::filesystem;
using testing::FakeOpener;
using testing::json;
using testing::methodInfo;
using testing::runCommand;
using testing::TempDataRoot;

// The comparison is case-sensitive and takes the whole tag: "JA" and "de-AT" fall back to the
// English manual just as an unsupported or empty language does.
TEST(ManualFileTest, ChosenByTheExactLanguage) {
  struct Case {
    const char* language;
    const char* file;
  };
  const Case cases[] = {
      {"ja", "Manual-JA.pdf"}, {"de", "Manual-DE.pdf"}, {"en", "Manual-EN.pdf"},
      {"fr", "Manual-EN.pdf"}, {"JA", "Manual-EN.pdf"}, {"de-AT", "Manual-EN.pdf"},
      {"", "Manual-EN.pdf"},
  };
  for (const Case& row : cases)
    EXPECT_STREQ(manualFileName(row.language), row.file) << row.language;
}

// The language comes from the localisation library of the data root's plug-ins folder.
class ManualCommandsTest : public ::testing::Test {
 protected:
  // root_ is a member and so already exists when SetUp runs. The library is copied to the same
  // relative folder it has in the stage, and German is set because its manual differs from the
  // English fallback: a language that went unread would show in the file name.
  void SetUp() override {
    const fs::path miltra = "com.orvane.framework.miltra/linux.x86_64";
    const fs::path plugins = pluginsFolder();
    fs::create_directories(plugins / miltra);
    fs::copy_file(fs::path(VLM_STAGE_DIR) / "plugins" / miltra / "libmiltra.so",
                  plugins / miltra / "libmiltra.so");
    // An empty saved_ stands for a variable that was not set, and TearDown then removes it instead
    // of restoring it.
    if (const char* language = std::getenv("LANGUAGE")) saved_ = language;
    setenv("LANGUAGE", "de", 1);
  }
  void TearDown() override {
    if (saved_.empty()) {
      unsetenv("LANGUAGE");
    } else {
      setenv("LANGUAGE", saved_.c_str(), 1);
    }
  }
  TempDataRoot root_;
  std::string saved_;
};

TEST_F(ManualCommandsTest, MissingManualIsNeitherFoundNorOpened) {
  bridge::Manual_Existence existence;
  EXPECT_EQ(existence.manualPath(), programFolder() + "/Manual/Manual-DE.pdf");
  // The rest of the test rests on this: with a manual in place both commands could rightly answer
  // true.
  ASSERT_FALSE(fs::exists(programFolder() + "/Manual")) << "no manual beside the test program";
  // Stands in before Manual_Open runs, so that an attempt to open something would be recorded and
  // fail the check on opened().
  FakeOpener opener(root_.path());
  EXPECT_EQ(runCommand(Manual_Existence, methodInfo("GET")).value(), json(R"({"result":false})"));
  EXPECT_EQ(runCommand(Manual_Open, methodInfo("PUT")).value(), json(R"({"result":false})"));
  EXPECT_TRUE(opener.opened().empty());
  EXPECT_EQ(runCommand(Manual_Open, methodInfo("GET")).status, 405);
  EXPECT_EQ(runCommand(Manual_Existence, methodInfo("PUT")).status, 405);
}

// Runs vlm2-call from the stage with the data root and the language; gives its standard output.
std::string vlm2Call(const std::string& root, const std::string& language,
                     const std::string& command) {
  // The two assignments hold for this one child process and leave the test's own environment
  // alone. The root and the language stand in single quotes, so they may hold blanks but no single
  // quote. The command is left unquoted, so it can carry options such as "--method PUT".
  const std::string line = "VELMORA_ROOT='" + root + "' LANGUAGE='" + language +
                           "' '" VLM_STAGE_DIR "/vlm2-call' " + command + " 2>/dev/null";
  std::string out;
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n = 0;
  // Appends by the count read, not up to a terminator, until fread gives 0 at the end of the
  // output.
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    out.append(buffer, n);
  pclose(pipe);
  return out;
}

TEST(StagedManualsTest, FoundAndOpenedByLanguage) {
  struct Case {
    const char* language;
    const char* file;
  };
  const Case cases[] = {
      {"ja", "Manual-JA.pdf"},
      {"de", "Manual-DE.pdf"},
      {"en", "Manual-EN.pdf"},
      {"fr", "Manual-EN.pdf"},
  };
  // Without staged manuals there is nothing to find, so the test is skipped, not failed.
  if (!fs::exists(VLM_STAGE_DIR "/Manual")) GTEST_SKIP() << "built with VLM_MANUALS=OFF";
  TempDataRoot root;
  for (const Case& row : cases) {
    SCOPED_TRACE(row.language);
    const std::string manual = std::string(VLM_STAGE_DIR "/Manual/") + row.file;
    std::ifstream file(manual, std::ios::binary);
    // Starts as five zero bytes, so a file that is missing or too short fails the comparison with
    // the PDF signature.
    std::string magic(5, '\0');
    file.read(magic.data(), 5);
    EXPECT_EQ(magic, "%PDF-") << manual;

    EXPECT_EQ(vlm2Call(root.path(), row.language, "Manual_Existence"),
              "{\"data\":{\"error\":null,\"value\":{\"result\":true}},\"statuscode\":200}\n");
    FakeOpener opener(root.path());
    EXPECT_EQ(vlm2Call(root.path(), row.language, "Manual_Open --method PUT"),
              "{\"data\":{\"error\":null,\"value\":{\"result\":true}},\"statuscode\":200}\n");
    EXPECT_EQ(opener.opened(), std::vector<std::string>{manual});
    // Clears the record between rows; otherwise the next row would see this manual as well, and it
    // expects exactly one path.
    fs::remove(root.path() + "/opened.txt");
  }
}

}  // namespace
}  // namespace vlm
