// The method column of bridge/commands.def holds: read at test time, so it keeps holding as rows
// turn from NotBuilt into classes. A built row answers its own method and 405 to the other
// three; a NotBuilt row answers 405 to all four.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "bridge/exports.h"
#include "substitutes/devices/devices.h"
#include "support/command_fixture.h"
#include "support/recording_clock.h"
#include "support/temp_root.h"

namespace vlm {
namespace {

using testing::ExportFunction;
using testing::methodInfo;
using testing::runCommand;

struct Row {
  std::string exportName;
  std::string method;
  std::string className;
  std::string header;  // the trailing comment
};

std::vector<Row> tableRows() {
  std::ifstream file(VLM_SOURCE_DIR "/bridge/commands.def");
  const std::regex row(R"(^VLM_COMMAND\(\s*(\w+)\s*,\s*(\w+)\s*,\s*(\w+)\s*\)\s*(?://\s*(\S*))?)");
  std::vector<Row> rows;
  for (std::string line; std::getline(file, line);) {
    std::smatch match;
    if (std::regex_search(line, match, row))
      rows.push_back({match[1], match[2], match[3], match[4]});
  }
  return rows;
}

std::map<std::string, ExportFunction> exportsByName() {
  return {
#define VLM_COMMAND(exportName, method, className) {#exportName, ::exportName},
#include "bridge/commands.def"
#undef VLM_COMMAND
  };
}

TEST(CommandTableTest, EachRowAnswersOnlyItsMethod) {
  testing::TempDataRoot root;
  testing::RecordingClock clock;  // long commands pause through it and never wait
  ASSERT_EQ(VlmDevicesReset(), 0);
  setenv("VELMORA_OPENER", "true", 1);  // a command that opens a file opens nothing

  const std::vector<Row> rows = tableRows();
  const std::map<std::string, ExportFunction> exports = exportsByName();
  ASSERT_EQ(rows.size(), 57u);
  ASSERT_EQ(exports.size(), 57u);
  for (const Row& row : rows) {
    const auto found = exports.find(row.exportName);
    ASSERT_NE(found, exports.end()) << row.exportName << " has no export";
    const bool built = row.className != "NotBuilt";
    for (const std::string method : {"GET", "PUT", "POST", "DELETE"}) {
      const auto outcome = runCommand(found->second, methodInfo(method));
      if (built && method == row.method) {
        EXPECT_NE(outcome.status, 405) << row.exportName << " " << method;
        continue;
      }
      EXPECT_EQ(outcome.status, 405) << row.exportName << " " << method;
      EXPECT_EQ(outcome.error().get("message").asText(), method + " method is not allowed.")
          << row.exportName;
    }
  }
  unsetenv("VELMORA_OPENER");
  VlmDevicesReset();
}

std::string readText(const std::string& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Each row names its header, so an export leads to its code in one hop; a built row's header
// declares the class and is included where the exports are made.
TEST(CommandTableTest, EachRowNamesItsHeader) {
  const std::string exports = readText(VLM_SOURCE_DIR "/bridge/exports.cpp");
  for (const Row& row : tableRows()) {
    ASSERT_TRUE(row.header.ends_with(".h")) << row.exportName << " names no header";
    if (row.className == "NotBuilt") continue;
    const std::string header = readText(VLM_SOURCE_DIR "/" + row.header);
    EXPECT_NE(header.find("class " + row.className + " "), std::string::npos)
        << row.header << " does not declare " << row.className;
    EXPECT_NE(exports.find("#include \"" + row.header + "\""), std::string::npos)
        << "bridge/exports.cpp does not include " << row.header;
  }
}

}  // namespace
}  // namespace vlm
