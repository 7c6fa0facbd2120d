// The source tree's boundaries: the programs reach an outside library only through its C
// declarations in platform/, never through a substitute's own headers; a substitute includes no
// core code; and the format check covers every source file wherever it lives.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The folders of the core and the programs; a folder not made yet is simply absent.
constexpr const char* kProgramFolders[] = {"bridge",          "mediadb", "monitor",  "calibration",
                                           "hostapps",        "update",  "platform", "launcher",
                                           "process_starter", "tools",   "json"};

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

// The project's own headers a source includes ("folder/name.h"); system headers and the outside
// packages' headers (<...>) are not the layout's business.
std::vector<std::pair<int, std::string>> ownIncludes(const fs::path& source) {
  static const std::regex include(R"re(^\s*#\s*include\s*"([^"]*)")re");
  std::vector<std::pair<int, std::string>> includes;
  std::ifstream file(source);
  int number = 0;
  for (std::string line; std::getline(file, line);) {
    ++number;
    std::smatch match;
    if (std::regex_search(line, match, include)) includes.emplace_back(number, match[1].str());
  }
  return includes;
}

// The programs never reach a substitute's own headers: a real library could replace it.
bool programMayInclude(const std::string& header) {
  return header.find("substitutes/") == std::string::npos;
}

// A substitute stands in for an outside library, so it sees no core code: only the outside
// libraries' declarations, the substitutes' own code and the JSON library.
bool substituteMayInclude(const std::string& header) {
  return header.starts_with("platform/") || header.starts_with("substitutes/") ||
         header.starts_with("json/");
}

// Checks every source below folders against allowed; answers how many sources were read.
int checkIncludes(const std::vector<std::string>& folders, bool (*allowed)(const std::string&)) {
  int checked = 0;
  for (const std::string& folder : folders) {
    for (const fs::path& source : sourcesBelow(fs::path(VLM_SOURCE_DIR) / folder)) {
      for (const auto& [number, header] : ownIncludes(source))
        EXPECT_TRUE(allowed(header)) << source.string() << ":" << number << " includes " << header;
      ++checked;
    }
  }
  return checked;
}

TEST(BoundaryTest, NoProgramSourceIncludesASubstitute) {
  EXPECT_GT(
      checkIncludes({std::begin(kProgramFolders), std::end(kProgramFolders)}, programMayInclude),
      0);
}

TEST(BoundaryTest, NoSubstituteIncludesCoreCode) {
  EXPECT_GT(checkIncludes({"substitutes"}, substituteMayInclude), 0);
}

// The rules themselves, on the headers that must pass and fail.
TEST(BoundaryTest, TheRulesTellCoreHeadersFromAllowedOnes) {
  struct Case {
    const char* header;
    bool program;
    bool substitute;
  };
  // clang-format off
  const Case cases[] = {
      {"json/json.h",                    true,  true},
      {"platform/libTarnis_x64.h",       true,  true},
      {"substitutes/devices/devices.h",  false, true},
      {"bridge/framework.h",             true,  false},
      {"bridge/paths.h",                 true,  false},
      {"monitor/screens.h",              true,  false},
      {"mediadb/database.h",             true,  false},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(programMayInclude(c.header), c.program) << c.header;
    EXPECT_EQ(substituteMayInclude(c.header), c.substitute) << c.header;
  }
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
