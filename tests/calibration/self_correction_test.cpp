// Self-correction runs and the backups of their gains on simulated monitors: the polls and
// pauses asked for, a monitor that stops answering, and what a rollback writes.
#include "calibration/self_correction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bridge/exports.h"
#include "platform/libTarnis_x64.h"
#include "substitutes/devices/devices.h"
#include "support/command_fixture.h"
#include "support/recording_clock.h"
#include "support/temp_root.h"

namespace vlm {
namespace {

using testing::methodInfo;
using testing::runCommand;

// These name the one monitor that monitor() describes, and kParams repeats them as request text,
// so the three have to change together with that JSON.
constexpr const char* kSerial = "11111111";
constexpr const char* kProduct = "KV272W";
constexpr const char* kParams = R"({"Serial":"11111111","Product":"KV272W"})";

// busyPolls is how many polls find the monitor still at work, so it locks at poll busyPolls + 1.
// resultGains are what it holds after a run that locked; they differ from gains in all three
// channels, which makes a finished run visible. gains and mode switch the two supported features.
std::string monitor(int busyPolls, bool gains = true, bool mode = true) {
  return R"({"monitors":[{"serial":"11111111","product":"KV272W","supported":{"mode":)" +
         std::string(mode ? "true" : "false") + R"(,"standardModeSelfCorrectionGain":)" +
         (gains ? "true" : "false") + R"(},"selfCorrection":{"busyPolls":)" +
         std::to_string(busyPolls) +
         R"(,"gains":{"red":1.0,"green":0.98,"blue":0.96},)"
         R"("resultGains":{"red":0.97,"green":0.95,"blue":0.9}}}]})";
}

// Needs a space after the name, so it finds calls that were logged with arguments and does not
// take a longer function name for a shorter one.
std::vector<std::string> journalOf(const std::string& function) {
  std::vector<std::string> calls;
  for (const std::string& line : devices::journal()) {
    if (line.rfind(function + " ", 0) == 0) calls.push_back(line);
  }
  return calls;
}

// Reads the simulated monitor directly and adds no platform call to the journal. The monitor must
// be loaded, as the result is used unchecked.
std::array<double, 3> gains() {
  return devices::monitorState(kSerial, kProduct)->selfCorrection.gains;
}

// Both the devices and the backups outlive a test object, so both are cleared before and after
// each test. A backup left over would make a rollback succeed where none is expected.
class SelfCorrectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    load(monitor(2));
    clearSelfCorrection();
  }
  void TearDown() override {
    clearSelfCorrection();
    VlmDevicesReset();
  }
  static void load(const std::string& description) {
    ASSERT_EQ(VlmDevicesReset(), 0);
    ASSERT_EQ(VlmDevicesLoad(description.c_str()), 0) << VlmDevicesLoadError();
    VlmDevicesClearJournal();
  }
  // Sets the gains through the platform call, which puts a line in the journal. Tests that count
  // writes therefore clear the journal after calling this.
  static void setGains(double r, double g, double b) {
    ASSERT_EQ(TarnSetStandardModeSelfCorrectionGain(kSerial, kProduct, r, g, b), 0);
  }
  static testing::CommandOutcome rollback(bool isCheck) {
    return runCommand(::RollbackSelfCorrection, methodInfo("get"),
                      R"({"Serial":"11111111","Product":"KV272W","isCheck":)" +
                          std::string(isCheck ? "true" : "false") + "}");
  }

  testing::TempDataRoot root_;
  testing::RecordingClock clock_;
};

// Each poll follows a pause of 3000 ms, so pauses and polls are equal in number. A monitor that
// stays busy is given up after 2001 polls, about 100 minutes of simulated waiting. That run also
// reports SelfCorrectionComplete, but does not unlock the monitor.
TEST_F(SelfCorrectionTest, PollsEveryThreeSecondsUntilLocked) {
  struct Case {
    const char* name;
    std::string description;
    size_t polls;
    bool enabled;  // the mode's flags are sent
    bool unlocked;
  };
  const Case cases[] = {
      {"locks at the third poll", monitor(2), 3, true, true},
      {"locks at once, no colour modes", monitor(0, true, false), 1, false, true},
      {"never locks", monitor(5000), 2001, true, false},
  };
  for (const Case& c : cases) {
    load(c.description);
    clock_.clear();
    testing::LogCapture log;
    const auto outcome = runCommand(::SelfCorrection, methodInfo("get"), kParams);
    EXPECT_TRUE(outcome.value().isNull()) << c.name;
    ASSERT_EQ(outcome.events.size(), 1u) << c.name;
    EXPECT_EQ(outcome.events[0].name, "SelfCorrectionComplete") << c.name;
    EXPECT_EQ(outcome.events[0].payload, "Done") << c.name;
    EXPECT_EQ(clock_.pauses(), std::vector<uint32_t>(c.polls, 3000)) << c.name;
    EXPECT_EQ(journalOf("TarnLockSelfCalibration").size(), c.polls) << c.name;
    // The flags are sent where the monitor supports colour modes: 16 values with the last one set.
    // Without that support the call is left out and the run goes on all the same.
    EXPECT_EQ(journalOf("TarnSetEnableSelfCalibrationMode"),
              c.enabled ? std::vector<std::string>{"TarnSetEnableSelfCalibrationMode 11111111 "
                                                   "KV272W 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1 16"}
                        : std::vector<std::string>{})
        << c.name;
    EXPECT_EQ(journalOf("TarnSetSelfCalibrationState"),
              std::vector<std::string>{"TarnSetSelfCalibrationState 11111111 KV272W 1"});
    EXPECT_EQ(journalOf("TarnUnlockSelfCalibration").size(), c.unlocked ? 1u : 0u) << c.name;
    // The last number is 0 for a poll that found the monitor locked and 1 for one that found it
    // busy. A run of one poll therefore shows 0, and the longer ones have a 1 in their log.
    EXPECT_TRUE(
        log.contains("TarnLockSelfCalibration  - 0 : " + std::string(c.polls == 1 ? "0" : "1")))
        << c.name;
    EXPECT_TRUE(log.contains("EVENT  - SelfCorrectionComplete - ")) << c.name;
    // A run that locked left the monitor's new gains; one that did not is still under way.
    EXPECT_EQ(gains()[0] == 0.97, c.unlocked) << c.name;
  }
}

TEST_F(SelfCorrectionTest, AMonitorThatStopsAnsweringEndsTheRun) {
  // The monitor is described with two busy polls, so the run is still waiting when the second read
  // of the usage time fails. Two pauses show that the failure ended it at once, without another
  // attempt.
  VlmDevicesFailCall("TarnGetUsageTime", kVlmNotConnected, 2);
  const auto outcome = runCommand(::SelfCorrection, methodInfo("get"), kParams);
  ASSERT_EQ(outcome.events.size(), 1u);
  EXPECT_EQ(outcome.events[0].name, "SelfCorrectionConnectError");
  EXPECT_EQ(outcome.events[0].payload, "80010001");
  EXPECT_EQ(clock_.pauses(), (std::vector<uint32_t>{3000, 3000}));
  EXPECT_TRUE(journalOf("TarnUnlockSelfCalibration").empty());

  // An unknown monitor never answers: it fails at the first poll.
  clock_.clear();
  const auto unknown = runCommand(::SelfCorrection, methodInfo("get"),
                                  R"({"Serial":"99999999","Product":"KV272W"})");
  ASSERT_EQ(unknown.events.size(), 1u);
  EXPECT_EQ(unknown.events[0].name, "SelfCorrectionConnectError");
  // One pause and not none: the wait comes before the first poll, so even an unknown monitor costs
  // three seconds.
  EXPECT_EQ(clock_.pauses(), (std::vector<uint32_t>{3000}));
}

// Two backups are made, of 1.0, 0.98, 0.96 and then of 0.9 in all channels. Getting 0.9 back shows
// that the later one is used.
TEST_F(SelfCorrectionTest, RollbackRestoresTheLastBackupOfThatMonitor) {
  EXPECT_EQ(runCommand(::BackUpSelfCorrection, methodInfo("get"), kParams).value(), Value(true));
  setGains(0.9, 0.9, 0.9);
  EXPECT_EQ(runCommand(::BackUpSelfCorrection, methodInfo("get"), kParams).value(), Value(true));
  setGains(0.5, 0.5, 0.5);
  VlmDevicesClearJournal();
  EXPECT_EQ(rollback(false).value(), Value(true));
  EXPECT_EQ(journalOf("TarnSetStandardModeSelfCorrectionGain"),
            std::vector<std::string>{"TarnSetStandardModeSelfCorrectionGain 11111111 KV272W 0.9 "
                                     "0.9 0.9"});
  // Backups stay: the rollback may be repeated.
  setGains(0.5, 0.5, 0.5);
  EXPECT_EQ(rollback(false).value(), Value(true));
  EXPECT_EQ(gains(), (std::array<double, 3>{0.9, 0.9, 0.9}));
  // Another monitor's backups are not used for it.
  EXPECT_FALSE(lastSelfCorrectionBackup(MonitorId{.serial = kSerial, .product = "KV272"}));
}

TEST_F(SelfCorrectionTest, ACheckedRollbackWritesOnlyWhatDiffers) {
  setGains(0.91234, 0.8, 0.7);
  ASSERT_TRUE(backUpSelfCorrection(MonitorId{.serial = kSerial, .product = kProduct}));
  struct Case {
    const char* name;
    std::array<double, 3> present;
    bool writes;
  };
  const Case cases[] = {
      {"equal to four places", {0.912344, 0.80004, 0.7}, false},
      {"the same after rounding", {0.91235 - 1e-9, 0.8, 0.7}, false},
      {"one channel differs", {0.91234, 0.8, 0.7001}, true},
      {"rounds to the next fourth place", {0.91245, 0.8, 0.7}, true},
  };
  for (const Case& c : cases) {
    setGains(c.present[0], c.present[1], c.present[2]);
    VlmDevicesClearJournal();
    testing::LogCapture log;
    EXPECT_EQ(rollback(true).value(), Value(true)) << c.name;
    EXPECT_EQ(journalOf("TarnSetStandardModeSelfCorrectionGain").size(), c.writes ? 1u : 0u)
        << c.name;
    EXPECT_EQ(log.contains("CheckSelfCorrectionRear  match"), !c.writes) << c.name;
  }
  // A monitor whose gains cannot be read counts as not matching: they are written.
  VlmDevicesFailCall("TarnGetStandardModeSelfCorrectionGain", kVlmNotConnected, 1);
  VlmDevicesClearJournal();
  EXPECT_EQ(rollback(true).value(), Value(true));
  EXPECT_EQ(journalOf("TarnSetStandardModeSelfCorrectionGain").size(), 1u);
}

TEST_F(SelfCorrectionTest, FailuresAndMissingBackupsAnswerFalse) {
  // No backup: nothing reaches the monitor.
  for (bool isCheck : {false, true}) {
    VlmDevicesClearJournal();
    EXPECT_EQ(rollback(isCheck).value(), Value(false));
    EXPECT_TRUE(journalOf("TarnSetStandardModeSelfCorrectionGain").empty());
  }
  VlmDevicesFailCall("TarnGetStandardModeSelfCorrectionGain", kVlmNotConnected, 1);
  testing::LogCapture log;
  EXPECT_FALSE(backUpSelfCorrection(MonitorId{.serial = kSerial, .product = kProduct}));
  EXPECT_TRUE(log.contains("EVENT  - SelfCorrectionError - gainErr - get - -2"));
  EXPECT_FALSE(lastSelfCorrectionBackup(MonitorId{.serial = kSerial, .product = kProduct}));

  // The injected failure was used up by the call above, so this backup succeeds and gives the
  // failing rollback below something to write.
  ASSERT_TRUE(backUpSelfCorrection(MonitorId{.serial = kSerial, .product = kProduct}));
  VlmDevicesFailCall("TarnSetStandardModeSelfCorrectionGain", kVlmNotConnected, 1);
  EXPECT_EQ(rollback(false).value(), Value(false));
  EXPECT_TRUE(log.contains("RollbackSelfCorrection Error - gainErr - get - -2"));

  // Without the gains a backup keeps nothing and answers true.
  load(monitor(0, false));
  // Forgets the backup made above for the same serial and product; otherwise the last check would
  // find that one.
  clearSelfCorrection();
  EXPECT_TRUE(backUpSelfCorrection(MonitorId{.serial = kSerial, .product = kProduct}));
  EXPECT_FALSE(lastSelfCorrectionBackup(MonitorId{.serial = kSerial, .product = kProduct}));
}

TEST_F(SelfCorrectionTest, AMonitorWithoutTheGainsRollsBackWithoutDoingAnything) {
  // Backup keeps nothing for such a monitor, so the rollback finds no backup either: both
  // succeed, and no gains reach the monitor.
  load(monitor(0, false));
  for (bool isCheck : {false, true}) {
    VlmDevicesClearJournal();
    testing::LogCapture log;
    // True although nothing is kept, as there is nothing to save on such a monitor. This differs
    // from a monitor that has the gains but no backup, where the rollback answers false.
    EXPECT_EQ(runCommand(::BackUpSelfCorrection, methodInfo("get"), kParams).value(), Value(true));
    EXPECT_EQ(rollback(isCheck).value(), Value(true)) << isCheck;
    EXPECT_TRUE(journalOf("TarnSetStandardModeSelfCorrectionGain").empty()) << isCheck;
    // The gains are not even read, so the "match" line of the checked rollback does not come from
    // a comparison of values.
    EXPECT_TRUE(journalOf("TarnGetStandardModeSelfCorrectionGain").empty()) << isCheck;
    EXPECT_FALSE(log.contains("no backup")) << isCheck;
    EXPECT_EQ(log.contains("CheckSelfCorrectionRear  match"), isCheck) << isCheck;
  }
}

TEST_F(SelfCorrectionTest, ClearAnswersTrueAndForgets) {
  // Nothing has been backed up yet, so this shows that clearing an empty store also answers true.
  EXPECT_EQ(runCommand(::ClearSelfCorrection, methodInfo("get")).value(), Value(true));
  ASSERT_TRUE(backUpSelfCorrection(MonitorId{.serial = kSerial, .product = kProduct}));
  EXPECT_EQ(runCommand(::ClearSelfCorrection, methodInfo("get")).value(), Value(true));
  EXPECT_FALSE(lastSelfCorrectionBackup(MonitorId{.serial = kSerial, .product = kProduct}));
  EXPECT_EQ(runCommand(::ClearSelfCorrection, methodInfo("put")).status, 405);
}

// The values are rounded first and compared then, so closeness alone does not decide: 0.12344 and
// 0.12336 both give 0.1234 and match, while 0.12345 and 0.12344 are nearer to each other but give
// 0.1235 and 0.1234. Small values on either side of zero match. 1e300 and NAN do not match even
// themselves.
TEST(GainsMatchTest, FourDecimalPlaces) {
  struct Case {
    double a, b;
    bool match;
  };
  const Case cases[] = {{0.5, 0.5, true},      {0.12344, 0.12336, true},  {0.12345, 0.12344, false},
                        {1e300, 1e300, false}, {-0.00004, 0.00004, true}, {NAN, NAN, false}};
  for (const Case& c : cases) {
    // The other two channels are equal in both backups, so the first one decides the result.
    const SelfCorrectionBackup a{"", "", c.a, 1.0, 1.0};
    const SelfCorrectionBackup b{"", "", c.b, 1.0, 1.0};
    EXPECT_EQ(gainsMatch(a, b), c.match) << c.a << " " << c.b;
  }
}

}  // namespace
}  // namespace vlm
