// The shared core exports exactly the command table's functions, Setup and StartPlugin.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

std::set<std::string> tableExports() {
  std::set<std::string> names = {"Setup", "StartPlugin"};
#define VLM_COMMAND(exportName, method, className) names.insert(#exportName);
#include "bridge/commands.def"
#undef VLM_COMMAND
  return names;
}

// Defined symbols of the library's dynamic symbol table, as nm reads them.
std::set<std::string> dynamicSymbols(const std::string& library) {
  std::set<std::string> names;
  const std::string command = "nm -D --defined-only --format=posix '" + library + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return names;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string text = line;
    const size_t blank = text.find(' ');
    if (blank != std::string::npos) names.insert(text.substr(0, blank));
  }
  pclose(pipe);
  return names;
}

TEST(ExportsTest, ExactlyTheFiftyNineFunctions) {
  const std::set<std::string> expected = tableExports();
  ASSERT_EQ(expected.size(), 59u);
  const std::set<std::string> found =
      dynamicSymbols(VLM_STAGE_DIR "/plugins/exports/linux.x86_64/libvlm2Core.so");
  EXPECT_EQ(found, expected);
}

}  // namespace
