// The sensor correction-data library: the version text read from the folder it is handed,
// and the correction data the build stages into the plug-ins folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/libQuintFix_x64.h"

namespace fs = std::filesystem;

namespace {

class QuintFixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("vlm-quintfix-" + std::to_string(getpid()));
    // The name holds only the process id, so the tests of one run share it and each has to start
    // from an empty folder.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    // The library keeps the folder for the whole process. Without this reset the next test would
    // start with a path already set, and the "no folder set" checks would fail.
    QntSetExternalCorrectionDataFilePath(nullptr);
    fs::remove_all(folder_);
  }
  void writeVersion(const std::string& content) {
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the library reads it. Earlier content is replaced.
    std::ofstream(folder_ / "version.txt", std::ios::binary) << content;
  }

  fs::path folder_;
};

struct VersionCase {
  // Becomes part of the test's name, so it may hold only letters and digits and must be unique.
  const char* label;
  std::string content;
  const char* version;
};

class QuintFixVersions : public QuintFixTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(QuintFixVersions, AreTheFirstLineTrimmed) {
  writeVersion(GetParam().content);
  QntSetExternalCorrectionDataFilePath(folder_.c_str());
  EXPECT_STREQ(QntGetCorrectionDataVersionStr(), GetParam().version);
}

// The first line is cut off before it is trimmed: "  2.0.1 \t\r" becomes "2.0.1", carriage return
// included. A byte order mark is dropped, and an empty first line is itself the answer, so
// "\n5.0\n" gives no version.
INSTANTIATE_TEST_SUITE_P(Files, QuintFixVersions,
                         ::testing::Values(VersionCase{"Plain", "1.2.3\n", "1.2.3"},
                                           VersionCase{"NoLineEnd", "4.0", "4.0"},
                                           VersionCase{"BlanksAndCrLf",
                                                       "  2.0.1 \t\r\nsecond line\n", "2.0.1"},
                                           VersionCase{"ByteOrderMark",
                                                       "\xEF\xBB\xBF"
                                                       "3.1\r\n",
                                                       "3.1"},
                                           VersionCase{"EmptyFirstLine", "\n5.0\n", ""},
                                           VersionCase{"EmptyFile", "", ""}),
                         [](const auto& info) { return info.param.label; });

TEST_F(QuintFixTest, NoFolderOrNoFileGivesEmpty) {
  // The answer is an empty text and not null, which EXPECT_STREQ would tell apart.
  EXPECT_STREQ(QntGetCorrectionDataVersionStr(), "") << "no folder set";
  QntSetExternalCorrectionDataFilePath((folder_ / "missing").c_str());
  EXPECT_STREQ(QntGetCorrectionDataVersionStr(), "");
  QntSetExternalCorrectionDataFilePath(folder_.c_str());
  EXPECT_STREQ(QntGetCorrectionDataVersionStr(), "") << "folder without version.txt";
}

TEST_F(QuintFixTest, ReadsAgainOnEveryCall) {
  QntSetExternalCorrectionDataFilePath(folder_.c_str());
  writeVersion("1.0\n");
  EXPECT_STREQ(QntGetCorrectionDataVersionStr(), "1.0");
  // The new text has the same length and follows at once, so a cache checked by file size or by
  // coarse file times would still answer 1.0.
  writeVersion("1.1\n");
  EXPECT_STREQ(QntGetCorrectionDataVersionStr(), "1.1");
}

TEST_F(QuintFixTest, EmissionDataIsAFileNamedByKindProductAndRevision) {
  // The name is built from kind, product and revision: 25, "KV1" and 3 give 25_KV1_3.ecd.
  std::ofstream(folder_ / "25_KV1_3.ecd") << "data\n";
  fs::create_directories(folder_ / "26_KV1_3.ecd");  // a folder is no data
  fs::create_directories(folder_ / "sub");
  std::ofstream(folder_ / "sub" / "25_x_3.ecd") << "data\n";
  EXPECT_EQ(QntEmissionCorrectorExists(25, 0, "KV1", 3), 0) << "no folder set";
  QntSetExternalCorrectionDataFilePath(folder_.c_str());
  struct Case {
    int32_t kind;
    int32_t which;
    const char* product;
    uint16_t revision;
    bool exists;
  };
  // Only the first row matches the file. The others each miss by one argument: a nonzero second
  // number, another revision, a folder in place of a file, other letter case, no product, a
  // product containing a path separator, or a negative kind.
  const Case cases[] = {
      {25, 0, "KV1", 3, true},   {25, 1, "KV1", 3, false},      {25, 0, "KV1", 4, false},
      {26, 0, "KV1", 3, false},  {25, 0, "kv1", 3, false},      {25, 0, nullptr, 3, false},
      {25, 0, "", 3, false},     {25, 0, "sub/25_x", 3, false}, {25, 0, "../KV1", 3, false},
      {-25, 0, "KV1", 3, false},
  };
  for (const Case& c : cases) {
    // Any nonzero answer counts as found, hence the comparison with 0 before the one with the
    // expected value.
    EXPECT_EQ(QntEmissionCorrectorExists(c.kind, c.which, c.product, c.revision) != 0, c.exists)
        << c.kind << " " << (c.product ? c.product : "null") << " " << c.revision;
  }
}

TEST(QuintFixStaging, TheBuildStagesTheCorrectionData) {
  const fs::path staged = VLM_STAGE_DIR "/plugins/com.orvane.vlm2.core/correction_data";
  ASSERT_TRUE(fs::exists(staged / "version.txt"));
  QntSetExternalCorrectionDataFilePath(staged.c_str());
  // Copied into a string because the library is pointed at another folder and asked again before
  // the two answers are compared.
  const std::string version = QntGetCorrectionDataVersionStr();
  QntSetExternalCorrectionDataFilePath(VLM_SOURCE_DIR "/substitutes/QuintFix_x64/correction_data");
  EXPECT_EQ(version, QntGetCorrectionDataVersionStr());
  // Two unreadable files would both give an empty text and compare equal, so the version must also
  // hold something.
  EXPECT_FALSE(version.empty());
  // Emission data for the default sensor on both default monitors.
  QntSetExternalCorrectionDataFilePath(staged.c_str());
  EXPECT_NE(QntEmissionCorrectorExists(25, 0, "KV272W", 3), 0);
  EXPECT_NE(QntEmissionCorrectorExists(25, 0, "KT271W", 1), 0);
  // This test has no fixture to reset the folder for the tests after it.
  QntSetExternalCorrectionDataFilePath(nullptr);
}

}  // namespace
