// A monitor's serial and product travel as one MonitorId: the operations refuse two loose texts
// (so the two cannot be swapped at a call site), and requests are read by their keys.
#include "monitor/monitor_id.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "monitor/profiles.h"
#include "monitor/screens.h"
#include "monitor/statements.h"
#include "monitor/white_point.h"
#include "support/command_fixture.h"

namespace vlm {
namespace {

using testing::json;
using Text = const std::string&;

// Two texts in either order no longer reach a monitor operation.
static_assert(!std::is_invocable_v<decltype(&setGain), Text, Text, double, double>);
static_assert(std::is_invocable_v<decltype(&setGain), const MonitorId&, double, double>);
static_assert(!std::is_invocable_v<decltype(&getColorMode), Text, Text>);
static_assert(!std::is_invocable_v<decltype(&getColorModeName), Text, Text, uint32_t>);
static_assert(
    !std::is_invocable_v<decltype(&createAndApplyMonitorIccProfile), Text, Text, Text, Text>);
static_assert(
    std::is_invocable_v<decltype(&createAndApplyMonitorIccProfile), const MonitorId&, Text, Text>);
static_assert(!std::is_invocable_v<decltype(&ScreenListUse::screenFor), const ScreenListUse&,
                                   const char*, const char*>);

TEST(MonitorIdTest, ReadsBodyAndParamsByTheirOwnKeys) {
  struct Case {
    const char* members;
    MonitorId (*read)(const kestrajson::Value&);
    MonitorId expected;
  };
  const Case cases[] = {
      {R"({"serial":"12345678","product":"KV272W"})",
       monitorFromBody,
       {.serial = "12345678", .product = "KV272W"}},
      {R"({"Serial":"12345678","Product":"KV272W"})",
       monitorFromParams,
       {.serial = "12345678", .product = "KV272W"}},
      // The other case of keys is another member: nothing is read.
      {R"({"Serial":"12345678","Product":"KV272W"})", monitorFromBody, {}},
      {R"({"serial":"12345678","product":"KV272W"})", monitorFromParams, {}},
      // Mistyped or missing members read as the empty text.
      {R"({"serial":["12345678"],"product":null})", monitorFromBody, {}},
      {R"(null)", monitorFromBody, {}},
  };
  for (const Case& c : cases) {
    const MonitorId read = c.read(json(c.members));
    EXPECT_EQ(read, c.expected) << c.members << " -> " << read.serial << " / " << read.product;
  }
}

}  // namespace
}  // namespace vlm
