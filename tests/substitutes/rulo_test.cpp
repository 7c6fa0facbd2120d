// The profile enumeration library: the .icc and .icm files of the colour folder below a fresh
// data root, in name order, with the count and buffer limits the caller relies on.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/libRulo_x64.h"

namespace {

namespace fs = std::filesystem;

// A data root for one test, reached through VELMORA_ROOT; `depth` folders of 200 characters
// lengthen every path below it.
class TempRoot {
 public:
  explicit TempRoot(int depth = 0) {
    std::string pattern = (fs::temp_directory_path() / "rulo-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    base_ = pattern;
    root_ = base_;
    for (int i = 0; i < depth; ++i)
      root_ /= std::string(200, static_cast<char>('a' + i));
    fs::create_directories(root_);
    if (const char* previous = getenv("VELMORA_ROOT")) previous_ = previous;
    setenv("VELMORA_ROOT", root_.c_str(), 1);
  }
  ~TempRoot() {
    if (previous_) {
      setenv("VELMORA_ROOT", previous_->c_str(), 1);
    } else {
      unsetenv("VELMORA_ROOT");
    }
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }
  fs::path colorFolder() const { return root_ / "Windows/System32/spool/drivers/color"; }
  std::string make(const std::string& name) const {
    fs::create_directories(colorFolder());
    const fs::path path = colorFolder() / name;
    std::ofstream(path) << "profile";
    return path.string();
  }

 private:
  fs::path base_;
  fs::path root_;
  std::optional<std::string> previous_;
};

// Calls RuloGetProfilePaths with `count` zeroed buffers (and one spare to see nothing runs
// over); gives the texts filled and checks the rest stayed zero.
std::vector<std::string> paths(int32_t count) {
  std::vector<char> buffers(static_cast<size_t>(count + 1) * RULO_PATH_BUFFER_SIZE, '\0');
  const int32_t filled = RuloGetProfilePaths(buffers.data(), count);
  std::vector<std::string> texts;
  for (int32_t i = 0; i < filled; ++i)
    texts.emplace_back(&buffers[i * RULO_PATH_BUFFER_SIZE]);
  for (size_t i = static_cast<size_t>(filled) * RULO_PATH_BUFFER_SIZE; i < buffers.size(); ++i) {
    if (buffers[i] != '\0') {
      ADD_FAILURE() << "byte " << i << " written beyond the filled buffers";
      break;
    }
  }
  return texts;
}

TEST(Rulo, MissingFolderHasNoProfiles) {
  TempRoot root;
  EXPECT_EQ(RuloGetProfileCount(), 0);
  EXPECT_TRUE(paths(4).empty());
}

TEST(Rulo, ListsProfileFilesInNameOrder) {
  TempRoot root;
  const std::string a = root.make("a.icm");
  const std::string b = root.make("b.ICC");
  const std::string c = root.make("C.icc");
  const std::string s = root.make("sRGB Color Space Profile.icm");
  root.make("notes.txt");
  root.make("x.icc.bak");
  root.make("icc");
  fs::create_directory(root.colorFolder() / "folder.icc");
  fs::create_symlink(a, root.colorFolder() / "link.icc");
  fs::create_symlink(root.colorFolder() / "gone.icc", root.colorFolder() / "dangling.icc");

  const std::vector<std::string> expected = {a, b, c, (root.colorFolder() / "link.icc").string(),
                                             s};
  EXPECT_EQ(RuloGetProfileCount(), 5);
  EXPECT_EQ(paths(5), expected);
}

TEST(Rulo, FillsAtMostTheBuffersGiven) {
  TempRoot root;
  const std::string a = root.make("a.icc");
  const std::string b = root.make("b.icc");
  const std::string c = root.make("c.icc");
  const struct {
    int32_t count;
    std::vector<std::string> expected;
  } cases[] = {
      {1, {a}}, {2, {a, b}}, {3, {a, b, c}}, {8, {a, b, c}}, {0, {}}, {-1, {}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.count);
    EXPECT_EQ(paths(std::max(row.count, 0)), row.expected);
  }
  EXPECT_EQ(RuloGetProfilePaths(nullptr, 3), 0);
  char one[RULO_PATH_BUFFER_SIZE] = {};
  EXPECT_EQ(RuloGetProfilePaths(one, -1), 0);
  EXPECT_EQ(one[0], '\0');
}

TEST(Rulo, CountAndPathsShareOneListing) {
  TempRoot root;
  const std::string a = root.make("a.icc");
  const std::string b = root.make("b.icc");
  ASSERT_EQ(RuloGetProfileCount(), 2);
  const std::string c = root.make("c.icc");  // after the count: the paths agree with it
  EXPECT_EQ(paths(8), (std::vector<std::string>{a, b}));
  EXPECT_EQ(paths(8), (std::vector<std::string>{a, b, c})) << "without a count, listed anew";

  // A count taken on another thread leaves this thread's listing alone.
  ASSERT_EQ(RuloGetProfileCount(), 3);
  fs::remove(c);
  std::thread([] { EXPECT_EQ(RuloGetProfileCount(), 2); }).join();
  EXPECT_EQ(paths(8), (std::vector<std::string>{a, b, c}));
}

TEST(Rulo, PathsTooLongForABufferAreLeftOut) {
  TempRoot root(4);
  const size_t folderLength = root.colorFolder().string().size() + 1;
  ASSERT_LT(folderLength + 8, size_t{1023});
  // Names padded to give full paths of exactly 1023 bytes (fits with its NUL) and 1024 bytes.
  const auto named = [&](char fill, size_t pathLength) {
    return std::string(pathLength - folderLength - 4, fill) + ".icc";
  };
  const std::string fits = root.make(named('f', 1023));
  root.make(named('g', 1024));
  const std::string shortOne = root.make("s.icc");
  ASSERT_EQ(fits.size(), 1023u);

  EXPECT_EQ(RuloGetProfileCount(), 2);
  EXPECT_EQ(paths(3), (std::vector<std::string>{fits, shortOne}));
}

}  // namespace
