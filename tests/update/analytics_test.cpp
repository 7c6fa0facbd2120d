// The analytics access values from the installation's setting, and the refresh analytics event.
#include "update/analytics.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bridge/exports.h"
#include "bridge/paths.h"
#include "bridge/setup.h"
#include "support/command_fixture.h"
#include "support/temp_root.h"

namespace vlm {
namespace {

namespace fs = std::filesystem;
using testing::json;
using testing::methodInfo;
using testing::runCommand;

// Checks how the analytics access values are read from analytics.json in the core plug-in's
// folder, how the GetGA4Secret command returns them, and what the refresh command sends as an
// event. The fixture prepares that folder in a temporary data root and the tests write the file as
// they need it. Unusable content gives two empty texts rather than an error.
constexpr const char* kId = "G-AB12CD34EF";
// Has 22 characters; the SecretTooShort row below drops the last one and must be refused.
constexpr const char* kSecret = "aB1tE7fK0iZ7cL1wD2zN3y";

class AnalyticsTest : public ::testing::Test {
 protected:
  // root_ is constructed before SetUp runs, so the folder asked for here belongs to the temporary
  // root.
  void SetUp() override {
    plugins_ = pluginsFolder();
    fs::create_directories(plugins_ + "/com.orvane.vlm2.core");
  }
  // Replaces any earlier content, and closes the file at the end of the statement so that it can
  // be read right away.
  void write(const std::string& content) const {
    std::ofstream(plugins_ + "/com.orvane.vlm2.core/analytics.json") << content;
  }
  testing::TempDataRoot root_;
  std::string plugins_;
};

TEST_F(AnalyticsTest, AccessValuesOnlyInTheirForms) {
  const std::string good =
      std::string(R"({"measurementId":")") + kId + R"(","apiSecret":")" + kSecret + R"("})";
  struct Case {
    const char* label;
    std::string content;  // empty: no file
    bool accepted;
  };
  // The rows fail for different reasons. IdTooShort, for example, has nine characters after "G-"
  // where the good id has ten.
  const Case cases[] = {
      {"Good", good, true},
      {"NoFile", "", false},
      {"NotJson", "measurementId=G-AB12CD34EF", false},
      {"NotAnObject", "[1,2]", false},
      {"NoSecret", R"({"measurementId":"G-AB12CD34EF"})", false},
      {"IdLowerCase", R"({"measurementId":"G-ab12cd34ef","apiSecret":"aB3dE5gH7jK9mN1pQ3sT5v"})",
       false},
      {"IdTooShort", R"({"measurementId":"G-AB12CD34E","apiSecret":"aB3dE5gH7jK9mN1pQ3sT5v"})",
       false},
      {"IdOtherPrefix", R"({"measurementId":"UA-B12CD34EF","apiSecret":"aB3dE5gH7jK9mN1pQ3sT5v"})",
       false},
      {"SecretTooShort", R"({"measurementId":"G-AB12CD34EF","apiSecret":"aB3dE5gH7jK9mN1pQ3sT5"})",
       false},
      {"SecretWithSymbol",
       R"({"measurementId":"G-AB12CD34EF","apiSecret":"aB3dE5gH7jK9mN1pQ3sT5-"})", false},
      {"Numbers", R"({"measurementId":12,"apiSecret":34})", false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.label);
    // Clears the previous row's file, without which NoFile would read the Good content. Removing a
    // missing file is no error.
    fs::remove(plugins_ + "/com.orvane.vlm2.core/analytics.json");
    if (!row.content.empty()) write(row.content);
    const AnalyticsAccess access = readAnalyticsAccess(plugins_);
    EXPECT_EQ(access.measurementId, row.accepted ? kId : "");
    EXPECT_EQ(access.apiSecret, row.accepted ? kSecret : "");
  }
  EXPECT_EQ(readAnalyticsAccess("").measurementId, "");
}

TEST_F(AnalyticsTest, GetGA4SecretAnswersTheSameValuesAndLogsThemNever) {
  write(std::string(R"({"measurementId":")") + kId + R"(","apiSecret":")" + kSecret + R"("})");
  setRegistryPath(plugins_);
  testing::LogCapture log;
  const Value expected =
      json(R"({"apisecret":"aB3dE5gH7jK9mN1pQ3sT5v","measurementid":"G-AB12CD34EF"})");
  // The second call must answer the same as the first, however the command obtained the values.
  for (int call = 0; call < 2; ++call) {
    const auto outcome = runCommand(GetGA4Secret, methodInfo("GET"));
    EXPECT_EQ(outcome.status, 200);
    EXPECT_EQ(outcome.value(), expected) << "call " << call;
  }
  for (const std::string& line : log.texts())
    EXPECT_EQ(line.find(kSecret), std::string::npos) << line;
  // Takes back the path set above, which otherwise outlives this test, and shows that values read
  // earlier are not returned once the folder is gone from the setting.
  setRegistryPath("");
  EXPECT_EQ(runCommand(GetGA4Secret, methodInfo("GET")).value(),
            json(R"({"apisecret":"","measurementid":""})"));
}

// Without a kept snapshot the event still goes out, with zeros for the state before the refresh.
TEST_F(AnalyticsTest, RefreshEventWithoutASnapshot) {
  struct Case {
    const char* params;
    const char* action;
    const char* monitor;
    int64_t sensor;
  };
  // Parameters of the wrong type do not stop the event: the number 7 becomes the name "7", and the
  // sensor "x" becomes 0. Empty parameters give empty texts and 0.
  const Case cases[] = {
      {R"({"Product":"Unknown","Serial":"S1","Action":"RefreshStart","SensorKindID":3})",
       "RefreshStart", "Unknown", 3},
      {"", "", "", 0},
      {R"({"Product":7,"SensorKindID":"x"})", "", "7", 0},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.params);
    const auto outcome = runCommand(DispatchGARefreshEvent, methodInfo("POST"), row.params);
    EXPECT_EQ(outcome.status, 200);
    EXPECT_EQ(outcome.value(), Value(true));
    ASSERT_EQ(outcome.events.size(), 1u);
    EXPECT_EQ(outcome.events[0].name, "SendGARefreshWizard");
    const Value record = json(outcome.events[0].payload);
    EXPECT_EQ(record.get("Action").asText(), row.action);
    EXPECT_EQ(record.get("MonitorName").asText(), row.monitor);
    EXPECT_EQ(record.get("SensorID"), Value(row.sensor));
    EXPECT_EQ(record.get("OldChromaRx"), Value(0.0));
    EXPECT_EQ(record.get("MaxCandelaSupported"), Value(false));
    // Only the value from before the refresh is filled with zero. Its counterpart without "Old"
    // has to be absent, not zero.
    EXPECT_FALSE(record.has("ChromaRx"));
  }
  EXPECT_EQ(runCommand(DispatchGARefreshEvent, methodInfo("GET")).status, 405);
}

}  // namespace
}  // namespace vlm
