// Snapshots before a refresh and the analytics record, on the default simulated monitors (the
// journal shows which monitor calls were made, injected failures stand for a silent monitor).
#include "calibration/snapshot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/exports.h"
#include "platform/libTarnis_x64.h"
#include "substitutes/devices/devices.h"
#include "support/command_fixture.h"
#include "support/temp_root.h"

namespace vlm {
namespace {

using testing::Event;
using testing::methodInfo;
using testing::runCommand;

// The default monitor with a factory target and maximum luminance, and one without the target.
constexpr const char* kSerial = "23456789";
// Goes with kSerial, and kOtherProduct goes with kOtherSerial. Mixing the pairs gives a key under
// which no snapshot was saved, which TheFirstSaveStaysUntilCleared uses.
constexpr const char* kProduct = "KT271W";
constexpr const char* kOtherSerial = "12345678";
constexpr const char* kOtherProduct = "KV272W";

// The twelve members that a RefreshComplete record has on top of the 18 it shares with other
// actions, which makes 30. A member added to the record has to be added here and to those counts
// as well.
const std::vector<std::string> kAfterMembers = {
    "ChromaBx", "ChromaBy", "ChromaGx",   "ChromaGy",  "ChromaRx",  "ChromaRy",
    "ChromaWx", "ChromaWy", "MaxCandela", "StandardP", "StandardQ", "StandardR"};

// The simulated monitors and the kept snapshots are reached through free functions and outlive a
// single test, so the fixture resets both before and after each test. Otherwise a gain set by
// moveWhite, or a snapshot kept under the same serial and product, would reach the next test.
class SnapshotTest : public ::testing::Test {
 protected:
  // AFailedReadZeroesEverythingAndKeepsNothing also calls this by hand to get a fresh start for
  // each case, so it has to stay repeatable within one test.
  void SetUp() override {
    ASSERT_EQ(VlmDevicesReset(), 0);
    clearCurrentSettings();
  }
  void TearDown() override {
    clearCurrentSettings();
    VlmDevicesReset();
  }

  // The record of the one event sendRefreshWizardEvent sends.
  static Value wizardRecord(const std::string& serial, const std::string& product,
                            const std::string& action, int32_t kind = 25) {
    // The capture has to exist before the event is sent, since the record is read back from what
    // it collected.
    testing::EventCapture capture;
    EXPECT_TRUE(
        sendRefreshWizardEvent(MonitorId{.serial = serial, .product = product}, action, kind));
    const std::vector<Event> events = capture.events();
    EXPECT_EQ(events.size(), 1u);
    // An ASSERT macro cannot be used in a function that returns a value, so the count is checked
    // with EXPECT and the function leaves by hand before events[0] would be read from an empty
    // list.
    if (events.size() != 1) return Value();
    EXPECT_EQ(events[0].name, "SendGARefreshWizard");
    return testing::json(events[0].payload);
  }

  // Turns the white of the monitor, so a later reading differs from an earlier one.
  static void moveWhite() { ASSERT_EQ(TarnSetGain(kSerial, kProduct, 800, 2), 0); }

  testing::TempDataRoot root_;
};

// The expected chromaticities are computed from the simulated monitor's own state, while the
// luminance and the factory target are fixed numbers of the default monitor.
TEST_F(SnapshotTest, ReadFillsEveryFieldFromTheMonitor) {
  CurrentSettings s{kProduct, kSerial};
  ASSERT_TRUE(readCurrentSettings(s));
  const auto monitor = devices::monitorState(kSerial, kProduct);
  const ChromaticitySet expected = devices::rgbwChromaticitiesOf(*monitor);
  EXPECT_DOUBLE_EQ(s.chromaticities.red.x, expected.red.x);
  EXPECT_DOUBLE_EQ(s.chromaticities.white.y, expected.white.y);
  EXPECT_TRUE(s.maxCandelaSupported);
  EXPECT_DOUBLE_EQ(s.maxCandela, 300.0);
  EXPECT_TRUE(s.pqrSupported);
  EXPECT_EQ(s.factoryTarget.kind, 1);
  EXPECT_DOUBLE_EQ(s.factoryTarget.p, 0.3135);
  EXPECT_DOUBLE_EQ(s.factoryTarget.q, 0.3260);
  EXPECT_DOUBLE_EQ(s.factoryTarget.r, 110.0);

  // Without the factory target the read succeeds and leaves it zero.
  CurrentSettings other{kOtherProduct, kOtherSerial};
  ASSERT_TRUE(readCurrentSettings(other));
  EXPECT_FALSE(other.pqrSupported);
  EXPECT_EQ(other.factoryTarget.p, 0.0);
}

// A read that fails part of the way must not leave a half-filled object: whichever of the three
// monitor calls fails, the values, those of the other calls included, end up zero, and a save that
// meets the same failure stores nothing.
TEST_F(SnapshotTest, AFailedReadZeroesEverythingAndKeepsNothing) {
  struct Case {
    const char* name;
    const char* failing;  // nothing injected for a monitor that does not exist
    std::string serial;
  };
  const Case cases[] = {
      {"chromaticities", "TarnGetRGBWChromaticities", kSerial},
      {"maximum luminance", "TarnGetMaxCandela", kSerial},
      {"factory target", "TarnGetStandardModeSelfCorrectionTargetFactory", kSerial},
      {"unknown serial", nullptr, "99999999"},
  };
  for (const Case& c : cases) {
    // Resets the monitors and the snapshots, so that neither an injected failure nor a snapshot of
    // the previous case takes part in this one.
    SetUp();
    if (c.failing) VlmDevicesFailCall(c.failing, kVlmNotConnected, 1);
    CurrentSettings s{kProduct, c.serial};
    // With 5.0 in place beforehand, the 0.0 expected below proves that the failing read clears the
    // object rather than leaving it untouched.
    s.maxCandela = 5.0;  // left over from earlier use
    EXPECT_FALSE(readCurrentSettings(s)) << c.name;
    // The product and serial name the monitor and are not readings, so they survive the clearing.
    EXPECT_EQ(s.product, kProduct) << c.name;
    EXPECT_EQ(s.serial, c.serial) << c.name;
    EXPECT_EQ(s.maxCandela, 0.0) << c.name;
    EXPECT_FALSE(s.maxCandelaSupported) << c.name;
    EXPECT_EQ(s.chromaticities.red.x, 0.0) << c.name;

    // Injected again for the read that saveCurrentSettings makes itself; the first injection
    // served the direct read above.
    if (c.failing) VlmDevicesFailCall(c.failing, kVlmNotConnected, 1);
    EXPECT_FALSE(saveCurrentSettings(MonitorId{.serial = c.serial, .product = kProduct})) << c.name;
    EXPECT_FALSE(findCurrentSettings(MonitorId{.serial = c.serial, .product = kProduct})) << c.name;
  }
}

TEST_F(SnapshotTest, TheFirstSaveStaysUntilCleared) {
  ASSERT_TRUE(saveCurrentSettings(MonitorId{.serial = kSerial, .product = kProduct}));
  // Keeps the number itself, to be compared both with the snapshot after the second save and with
  // the new one after the clearing.
  const double firstBlue = findCurrentSettings(MonitorId{.serial = kSerial, .product = kProduct})
                               ->chromaticities.blue.luminance;
  moveWhite();
  // Cleared after moveWhite, so that its gain call is not in the journal and the emptiness checked
  // below speaks for the second save alone.
  VlmDevicesClearJournal();
  // Saving again reports success although nothing is read: the state before the refresh must not
  // be replaced by a later one.
  EXPECT_TRUE(saveCurrentSettings(MonitorId{.serial = kSerial, .product = kProduct}));
  EXPECT_TRUE(devices::journal().empty()) << "a kept snapshot is not read again";
  EXPECT_EQ(findCurrentSettings(MonitorId{.serial = kSerial, .product = kProduct})
                ->chromaticities.blue.luminance,
            firstBlue);

  // Snapshots are told apart by serial and product together, exactly.
  EXPECT_FALSE(findCurrentSettings(MonitorId{.serial = kSerial, .product = "kt271w"}));
  EXPECT_FALSE(findCurrentSettings(MonitorId{.serial = kOtherSerial, .product = kProduct}));

  clearCurrentSettings();
  EXPECT_FALSE(findCurrentSettings(MonitorId{.serial = kSerial, .product = kProduct}));
  // After the clearing, the same call reads the monitor again and sees the gain that moveWhite
  // set, so the blue luminance is now below the first one.
  ASSERT_TRUE(saveCurrentSettings(MonitorId{.serial = kSerial, .product = kProduct}));
  EXPECT_LT(findCurrentSettings(MonitorId{.serial = kSerial, .product = kProduct})
                ->chromaticities.blue.luminance,
            firstBlue);
}

// The product name "Unknown" is turned away before the monitor is asked. The journal is checked
// once at the end and so covers the save, the search, the read and the record together.
TEST_F(SnapshotTest, UnknownIsNoMonitor) {
  VlmDevicesClearJournal();
  EXPECT_FALSE(saveCurrentSettings(MonitorId{.serial = kSerial, .product = "Unknown"}));
  EXPECT_FALSE(findCurrentSettings(MonitorId{.serial = kSerial, .product = "Unknown"}));
  CurrentSettings s{"Unknown", kSerial};
  EXPECT_FALSE(readCurrentSettings(s));
  const Value record = wizardRecord(kSerial, "Unknown", "RefreshComplete");
  // The argument 0 differs from the expected -1, so a fallback value could not pass for the
  // record's own. The -1 in the next check serves the same purpose for an expected 0.0.
  EXPECT_EQ(record.get("UsageTime").asInt(0), -1);
  EXPECT_EQ(record.get("ChromaWx").asDouble(-1), 0.0);
  EXPECT_TRUE(devices::journal().empty());
}

TEST_F(SnapshotTest, RecordWithoutASnapshotCarriesZerosAndTheUsageTime) {
  // The last argument, 304, comes back as SensorID; calls that leave it out send 25.
  const Value record = wizardRecord(kSerial, kProduct, "RefreshStart", 304);
  const Value expected = testing::json(R"({"Action":"RefreshStart","MonitorName":"KT271W",
      "UsageTime":567,"SensorID":304,"OldChromaRx":0.0,"OldChromaRy":0.0,"OldChromaGx":0.0,
      "OldChromaGy":0.0,"OldChromaBx":0.0,"OldChromaBy":0.0,"OldChromaWx":0.0,"OldChromaWy":0.0,
      "MaxCandelaSupported":false,"OldMaxCandela":0.0,"StandardModePQRSupported":false,
      "OldStandardP":0.0,"OldStandardQ":0.0,"OldStandardR":0.0})");
  // Comparing whole records also catches a member that is missing or one too many, which checks of
  // single members would not.
  EXPECT_EQ(record, expected) << kestrajson::toText(record);
  // The kinds matter to the analytics service: reals stay reals, even when they are 0.
  EXPECT_TRUE(record.get("OldChromaRx").isReal());
  EXPECT_TRUE(record.get("UsageTime").isInteger());

  // A usage time that cannot be read becomes -1, and the event is still sent, as wizardRecord
  // expects exactly one.
  VlmDevicesFailCall("TarnGetUsageTime", kVlmNotConnected, 1);
  EXPECT_EQ(wizardRecord(kSerial, kProduct, "RefreshStart").get("UsageTime").asInt(0), -1);
}

TEST_F(SnapshotTest, OnlyRefreshCompleteAddsTheStateAfterwards) {
  ASSERT_TRUE(saveCurrentSettings(MonitorId{.serial = kSerial, .product = kProduct}));
  moveWhite();
  // Taken after moveWhite, so it describes the monitor as the record should find it, while the
  // snapshot saved above still holds the earlier white.
  const auto monitor = devices::monitorState(kSerial, kProduct);
  const ChromaticitySet now = devices::rgbwChromaticitiesOf(*monitor);
  struct Case {
    const char* action;
    bool after;
  };
  // The action is compared exactly: another case or one trailing blank is enough to leave the
  // later state out.
  const Case cases[] = {{"RefreshComplete", true},
                        {"refreshcomplete", false},
                        {"REFRESHCOMPLETE", false},
                        {"RefreshComplete ", false},
                        {"", false}};
  for (const Case& c : cases) {
    const Value record = wizardRecord(kSerial, kProduct, c.action);
    ASSERT_TRUE(record.isObject()) << c.action;
    EXPECT_EQ(record.size(), c.after ? 30u : 18u) << c.action;
    for (const std::string& name : kAfterMembers) {
      EXPECT_EQ(record.has(name), c.after) << c.action << " " << name;
    }
    EXPECT_EQ(record.get("Action").asText(), c.action);
    EXPECT_TRUE(record.get("MaxCandelaSupported").asFlag());
    EXPECT_TRUE(record.get("StandardModePQRSupported").asFlag());
    EXPECT_DOUBLE_EQ(record.get("OldStandardP").asDouble(), 0.3135);
    EXPECT_DOUBLE_EQ(record.get("OldMaxCandela").asDouble(), 300.0);
    if (!c.after) continue;
    EXPECT_DOUBLE_EQ(record.get("ChromaWx").asDouble(), now.white.x);
    // The old value comes from the snapshot and the new one from a reading made for the record, so
    // equal values would mean that one of them was taken from the wrong source.
    EXPECT_NE(record.get("ChromaWx").asDouble(), record.get("OldChromaWx").asDouble());
    EXPECT_DOUBLE_EQ(record.get("StandardR").asDouble(), 110.0);
  }

  // A monitor that cannot be read afterwards gives zeros, and the event still goes out.
  VlmDevicesFailCall("TarnGetRGBWChromaticities", kVlmNotConnected, 1);
  const Value record = wizardRecord(kSerial, kProduct, "RefreshComplete");
  EXPECT_EQ(record.size(), 30u);
  EXPECT_EQ(record.get("ChromaWx").asDouble(-1), 0.0);
  EXPECT_EQ(record.get("MaxCandela").asDouble(-1), 0.0);
  EXPECT_GT(record.get("OldChromaWx").asDouble(), 0.3);
}

TEST_F(SnapshotTest, Commands) {
  struct Case {
    const char* name;
    testing::ExportFunction command;
    const char* method;
    std::string params;
    int32_t status;
    Value value;
    // The cases run in order on one list without a reset, so each count includes what earlier
    // cases left: 1 from the first save until the successful clear, then 0. Reordering the rows
    // changes the expected numbers.
    size_t kept;  // snapshots afterwards
  };
  const std::string monitor = R"({"Serial":"23456789","Product":"KT271W"})";
  const Case cases[] = {
      {"save", ::SaveCurrentSettings, "put", monitor, 200, Value(true), 1},
      {"save again", ::SaveCurrentSettings, "put", monitor, 200, Value(true), 1},
      {"save Unknown", ::SaveCurrentSettings, "put", R"({"Serial":"1","Product":"Unknown"})", 200,
       Value(false), 1},
      {"save with members of the wrong kind", ::SaveCurrentSettings, "put",
       R"({"Serial":[1],"Product":{"a":1}})", 200, Value(false), 1},
      {"save with no params", ::SaveCurrentSettings, "put", "", 200, Value(false), 1},
      {"save by GET", ::SaveCurrentSettings, "get", monitor, 405, Value(), 1},
      {"clear by GET", ::ClearCurrentSettings, "get", "", 405, Value(), 1},
      {"clear", ::ClearCurrentSettings, "delete", "", 200, Value(true), 0},
      {"clear an empty list", ::ClearCurrentSettings, "delete", "", 200, Value(true), 0},
  };
  for (const Case& c : cases) {
    const testing::CommandOutcome outcome = runCommand(c.command, methodInfo(c.method), c.params);
    EXPECT_EQ(outcome.status, c.status) << c.name;
    // A 405 answer is checked by its status alone, so the empty Value() in those rows is not
    // compared.
    if (c.status == 200) {
      EXPECT_EQ(outcome.value(), c.value) << c.name << ": " << outcome.text;
    }
    EXPECT_TRUE(outcome.events.empty()) << c.name;
    // The count is observed by searching for the default monitor, so this check can tell 0 from 1
    // and no more.
    EXPECT_EQ(findCurrentSettings(MonitorId{.serial = kSerial, .product = kProduct}).has_value(),
              c.kept == 1)
        << c.name;
  }
}

}  // namespace
}  // namespace vlm
