// The shell's open action through the opener, and final paths.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/system.h"
#include "support/fake_opener.h"
#include "support/temp_root.h"

namespace vlm {
namespace {

namespace fs = std::filesystem;
using testing::FakeOpener;
using testing::TempDataRoot;

TEST(ShellOpenTest, StartsTheOpenerWithThePathAlone) {
  TempDataRoot root;
  // Shell syntax in the name stays text: no shell ever reads it.
  const std::string file = root.path() + "/a file $(touch pwned); rm -rf x.pdf";
  // The file must really exist, because the next test shows that a missing path is answered
  // without any opener being started.
  std::ofstream(file) << "%PDF-1.4";
  FakeOpener opener(root.path());
  EXPECT_EQ(sys::shellOpen(file), sys::kShellOpened);
  EXPECT_EQ(opener.opened(), std::vector<std::string>{file});
  // The name is relative, since a shell running the embedded command would create the file in the
  // working directory, not under the temporary root.
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST(ShellOpenTest, FailuresAnswerAtMost32) {
  TempDataRoot root;
  const std::string file = root.path() + "/manual.pdf";
  std::ofstream(file) << "%PDF-1.4";
  {
    // The enclosing block ends this opener's life before the test points VELMORA_OPENER at a path
    // of its own.
    FakeOpener failing(root.path(), 3);
    EXPECT_EQ(sys::shellOpen(file), sys::kShellNoAssociation);
    EXPECT_EQ(sys::shellOpen(root.path() + "/missing.pdf"), sys::kShellFileNotFound);
    EXPECT_EQ(sys::shellOpen(""), sys::kShellFileNotFound);
    EXPECT_EQ(failing.opened(), std::vector<std::string>{file}) << "missing files reach no opener";
  }
  // Here the document exists and the opener does not. The answer is the same as for an opener that
  // failed, so a caller cannot tell the two apart.
  setenv("VELMORA_OPENER", (root.path() + "/no-such-opener").c_str(), 1);
  EXPECT_EQ(sys::shellOpen(file), sys::kShellNoAssociation);
  unsetenv("VELMORA_OPENER");
}

TEST(FinalPathTest, ResolvesLinksAndDots) {
  TempDataRoot root;
  // Expected paths are built on the resolved root. If the temporary folder itself sat behind a
  // symlink, paths built on root.path() would never equal the resolved results.
  const std::string base = sys::finalPath(root.path());
  ASSERT_FALSE(base.empty());
  fs::create_directories(base + "/a/b");
  std::ofstream(base + "/a/b/file") << "x";
  fs::create_symlink(base + "/a/b", base + "/link");
  // The target is never created, so the link exists but leads nowhere and must resolve to an empty
  // string, just like a missing path.
  fs::create_symlink(base + "/nowhere", base + "/dangling");
  struct Case {
    std::string path;
    std::string expected;
  };
  const Case cases[] = {
      {base + "/a/b/file", base + "/a/b/file"},
      {base + "/a/./b/../b/file", base + "/a/b/file"},
      {base + "/link/file", base + "/a/b/file"},
      {base + "/link", base + "/a/b"},
      {base + "/dangling", ""},
      {base + "/missing", ""},
      {"", ""},
  };
  for (const Case& row : cases)
    EXPECT_EQ(sys::finalPath(row.path), row.expected) << row.path;
}

}  // namespace
}  // namespace vlm
