// The source tree's boundaries: the programs reach an outside library only through its C
// declarations in platform/, never through a substitute's own headers, and the format check
// covers every source file wherever it lives.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The folders of the core and the programs; a folder not made yet is simply absent.
constexpr const char* kProgramFolders[] = {"bridge",          "mediadb", "monitor",  "calibration",
                                           "hostapps",        "update",  "platform", "launcher",
                                           "process_starter", "tools"};

bool isSource(const fs::path& path) {
  const std::string extension = path.extension().string();
  return extension == ".cpp" || extension == ".h" || extension == ".c";
}

// Source files below folder, skipping build output and installed packages.
std::vector<fs::path> sourcesBelow(const fs::path& folder) {
  std::vector<fs::path> sources;
  std::error_code error;
  if (!fs::is_directory(folder, error)) return sources;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && (name == "node_modules" || name.starts_with("."))) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && isSource(it->path())) sources.push_back(it->path());
  }
  return sources;
}

TEST(BoundaryTest, NoProgramSourceIncludesASubstitute) {
  const std::regex include(R"(^\s*#\s*include\s*["<]([^">]*)[">])");
  int checked = 0;
  for (const char* folder : kProgramFolders) {
    for (const fs::path& source : sourcesBelow(fs::path(VLM_SOURCE_DIR) / folder)) {
      std::ifstream file(source);
      int number = 0;
      for (std::string line; std::getline(file, line);) {
        ++number;
        std::smatch match;
        if (!std::regex_search(line, match, include)) continue;
        EXPECT_EQ(match[1].str().find("substitutes/"), std::string::npos)
            << source.string() << ":" << number << " includes " << match[1];
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 0);
}

TEST(BoundaryTest, TheFormatCheckCoversEverySource) {
  std::set<std::string> formatted;
  std::ifstream list(VLM_BINARY_DIR "/formatted_sources.txt");
  for (std::string line; std::getline(list, line);)
    if (!line.empty()) formatted.insert(fs::path(line).lexically_normal().string());
  ASSERT_FALSE(formatted.empty());

  for (const auto& entry : fs::directory_iterator(VLM_SOURCE_DIR)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_directory() || name.starts_with("build") || name == "out" ||
        name.starts_with(".")) {
      continue;
    }
    for (const fs::path& source : sourcesBelow(entry.path())) {
      EXPECT_EQ(formatted.count(source.lexically_normal().string()), 1u)
          << source.string() << " escapes the format check";
    }
  }
}

}  // namespace
