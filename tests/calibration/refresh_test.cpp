// Refresh calibration on the simulated devices: the patch arithmetic, the delegate's slots and
// the engine callbacks, whole refreshes of a drifted monitor (what the sensor reads before and
// after), every engine outcome and its event, a cancel from a second thread, reset and the
// correction check.
#include "calibration/refresh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/exports.h"
#include "platform/PontelHelper.h"
#include "platform/libMorrow.h"
#include "platform/libQuintFix_x64.h"
#include "platform/libQuint_x64.h"
#include "platform/libTarnis_x64.h"
#include "platform/system.h"
#include "substitutes/devices/devices.h"
#include "support/command_fixture.h"
#include "support/recording_clock.h"
#include "support/temp_root.h"

namespace vlm {
namespace {

using testing::Event;
using testing::methodInfo;
using testing::runCommand;

// These serials and products repeat the ones written into devices(). A monitor is looked up by
// both together, so a change here without the same change in the JSON leaves the tests asking for
// an unknown monitor.
constexpr const char* kSerial = "11111111";
constexpr const char* kProduct = "KV272W";
constexpr const char* kKtSerial = "22222222";
constexpr const char* kKtProduct = "KT271W";
// The same numbers stand in devices() as the first monitor's white primary and as p and q of the
// KT monitor's factory target, so one pair serves both monitors in whiteDistance.
constexpr double kTargetX = 0.3127;
constexpr double kTargetY = 0.3290;

// A wide-gamut monitor whose blue has faded and a "KT" monitor with a fixed patch and a factory
// target, each with its own sensor: VMS-A (HID) on the first, VMS-B (kind 304, HID) on the KT.
std::string devices(const std::string& sensorA = R"("kind":25,"hid":true)") {
  // sensorA is pasted into the JSON object right after the deviceId of VMS-A, so it has to be a
  // list of members without braces and without a comma at either end. VMS-B stays the same
  // whatever is passed.
  return R"({"monitors":[
    {"serial":"11111111","product":"KV272W","gains":{"red":1000,"green":1000,"blue":1000},
     "supported":{"mode":true,"flavor":true},"flavor":1,
     "primaries":{"red":{"x":0.68,"y":0.315},"green":{"x":0.21,"y":0.715},
                  "blue":{"x":0.15,"y":0.055},"white":{"x":0.3127,"y":0.3290}},
     "drift":{"red":1.0,"green":0.97,"blue":0.85},"luminance":120,"blackLuminance":0.12,
     "panelRevision":3,"nativeResolution":{"width":2560,"height":1440},
     "sensorPosition":{"x":2380,"y":180}},
    {"serial":"22222222","product":"KT271W","panelRevision":1,
     "supported":{"fineContrast":true,"colorPatchFixed":true,"maxCandela":true,
                  "systemChromaticity":true,"standardModeSelfCorrectionTargetFactory":true},
     "fineContrast":29,"drift":{"red":0.8,"green":1.0,"blue":1.0},
     "selfCorrection":{"factoryTarget":{"kind":1,"p":0.3127,"q":0.329,"r":110}},
     "systemChromaticity":{"red":{"x":0.6,"y":0.3},"green":{"x":0.3,"y":0.6},
                           "blue":{"x":0.15,"y":0.06},"white":{"x":0.31,"y":0.33}},
     "maxCandela":250,"factoryMaxCandela":300}],
   "sensors":[{"deviceId":"VMS-A",)" +
         sensorA + R"(},
              {"deviceId":"VMS-B","kind":304,"hid":true,
               "monitor":{"serial":"22222222","product":"KT271W"}}]})";
}

// The strings are pasted in unescaped, so a quote or backslash in an argument would break the
// JSON. isSwing goes out as a JSON boolean, not as text.
std::string refreshParams(const std::string& serial, const std::string& product,
                          const std::string& deviceId, bool swing = false) {
  return R"({"Serial":")" + serial + R"(","Product":")" + product + R"(","DeviceID":")" + deviceId +
         R"(","isSwing":)" + (swing ? "true" : "false") + "}";
}

// Keeps the order and the duplicates, so callers can count a name and also look at which event
// came last.
std::vector<std::string> names(const std::vector<Event>& events) {
  std::vector<std::string> result;
  for (const Event& e : events)
    result.push_back(e.name);
  return result;
}

// A line matches when it is exactly the given text or continues with a space. That keeps
// TarnShowColorPatchFixed out of a search for TarnShowColorPatch, and lets a caller pass a name
// with its argument, as in "MorrowGetHandleForID VMS-B".
std::vector<std::string> journalOf(const std::string& function) {
  std::vector<std::string> calls;
  for (const std::string& line : devices::journal()) {
    if (line == function || line.rfind(function + " ", 0) == 0) calls.push_back(line);
  }
  return calls;
}

// The larger of the x and y differences: a white of 0.3200, 0.3300 against the target 0.3127,
// 0.3290 gives 0.0073. A monitor whose white cannot be measured gives 1.0, which fails the checks
// for a distance of at most 0.002.
double whiteDistance(const char* serial, const char* product, double x, double y) {
  const auto white = devices::measuredWhite(serial, product);
  return white ? std::max(std::fabs(white->xy.x - x), std::fabs(white->xy.y - y)) : 1.0;
}

// Holds the simulated devices for one test. They live outside the fixture object, so TearDown
// resets them; otherwise a changed monitor or sensor would reach the next test.
class RefreshTest : public ::testing::Test {
 protected:
  void SetUp() override { load(devices()); }
  void TearDown() override { VlmDevicesReset(); }
  // Reset comes before the load so that nothing from an earlier description is mixed in, and the
  // journal is cleared last so that counts start with the test's own calls. A failed ASSERT
  // returns from load but not from the test that called it.
  static void load(const std::string& description) {
    ASSERT_EQ(VlmDevicesReset(), 0);
    ASSERT_EQ(VlmDevicesLoad(description.c_str()), 0) << VlmDevicesLoadError();
    VlmDevicesClearJournal();
  }
  // Goes through the exported command rather than the C++ function behind it, so the envelope, the
  // status and the sent events are all part of what is tested.
  static testing::CommandOutcome start(const std::string& params) {
    return runCommand(::StartRefresh, methodInfo("get"), params);
  }

  testing::TempDataRoot root_;
  // Collects the requested pauses in milliseconds, in order. They add up over a test, so a test
  // that checks them case by case has to clear them in between.
  testing::RecordingClock clock_;
};

// The HID patch is half the screen width and 0.4 of the shorter side, centred on the sensor: at
// 1000, 600 on 1920 by 1200 that is 960 by 480 from 520, 360. A corner above or left of the screen
// moves to 0 and the size stays. At the far edges the size is cut: 1900 - 480 = 1420 leaves 1920 -
// 1420 = 500 of the width.
TEST(PatchRectangleTest, PlacesThePatchUnderTheSensor) {
  struct Case {
    const char* name;
    uint32_t width, height;
    bool hid;
    // A rectangle given here wins over the one worked out from the sensor position, even though
    // that case also names a HID sensor at 1000, 600.
    std::optional<PatchRectangle> rect;
    uint32_t px, py;
    PatchRectangle expected;
  };
  // clang-format off
  const Case cases[] = {
      {"HID sensor at 1000, 600", 1920, 1200, true, std::nullopt, 1000, 600, {520, 360, 960, 480}},
      {"no HID: centred square", 1920, 1200, false, std::nullopt, 1000, 600, {660, 300, 600, 600}},
      {"the measurement rectangle", 1920, 1200, true, PatchRectangle{40, 50, 200, 100}, 1000, 600,
       {40, 50, 200, 100}},
      {"sensor near the top left", 1920, 1200, true, std::nullopt, 100, 100, {0, 0, 960, 480}},
      {"sensor near the bottom right", 1920, 1200, true, std::nullopt, 1900, 1190,
       {1420, 950, 500, 250}},
      {"portrait", 1200, 1920, true, std::nullopt, 600, 1000, {300, 760, 600, 480}},
      {"no resolution", 0, 0, true, std::nullopt, 0, 0, {0, 0, 0, 0}},
  };
  // clang-format on
  for (const Case& c : cases) {
    const PatchRectangle r = patchRectangle(c.width, c.height, c.hid, c.rect, c.px, c.py);
    // Comparing the fields as vectors checks all four at once, and a failure prints both
    // rectangles in full.
    EXPECT_EQ(
        std::vector<uint32_t>({r.x, r.y, r.width, r.height}),
        std::vector<uint32_t>({c.expected.x, c.expected.y, c.expected.width, c.expected.height}))
        << c.name;
  }
}

// Zero and negative percents are logged but send no event, and the return value is 1 in all the
// cases. The payload holds three characters at most, so 1234 arrives as "123": it is cut, not
// limited to 100.
TEST_F(RefreshTest, ProgressSendsTheNonZeroPercents) {
  const struct {
    int32_t percent;
    std::vector<Event> events;
  } cases[] = {{0, {}},
               {-5, {}},
               {1, {{"RefreshProgress", "1"}}},
               {100, {{"RefreshProgress", "100"}}},
               {1234, {{"RefreshProgress", "123"}}}};
  for (const auto& c : cases) {
    // A new delegate and new captures for each case keep the events and log lines of one percent
    // from counting for the next.
    bridge::VlmRefresh delegate;
    testing::EventCapture capture;
    testing::LogCapture log;
    EXPECT_EQ(delegate.onProgress(c.percent, 0, 0), 1);
    const std::vector<Event> events = capture.events();
    // Has to be fatal: the loop below indexes the expected events by the position of the received
    // ones, and a surplus event would read past their end.
    ASSERT_EQ(events.size(), c.events.size()) << c.percent;
    for (size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(events[i].name, c.events[i].name);
      EXPECT_EQ(events[i].payload, c.events[i].payload);
    }
    EXPECT_TRUE(log.contains("START  onProgress - " + std::to_string(c.percent)));
  }
}

// Which slot each callback reached, with what.
class RecordingDelegate : public MCHCalibratorDelegate {
 public:
  // Notes the third channel, which differs from the other two in the test's patch, so the entry
  // also shows that the record's contents came through. std::to_string writes six decimals, hence
  // "show 0.750000".
  int32_t showColorPatch(const std::string&, const std::string&, uint64_t,
                         ColorRecord patch) override {
    return note("show " + std::to_string(patch.channel[2]));
  }
  int32_t hideColorPatch(const std::string&, const std::string&, uint64_t) override {
    return note("hide");
  }
  int32_t measure(uint64_t, ColorRecord, ColorRecord&) override { return note("measure"); }
  int32_t onPrecisionKind1(int32_t code, ColorRecord) override { return note("1", code); }
  int32_t onPrecisionKind2(int32_t code, ColorRecord) override { return note("2", code); }
  int32_t onPrecisionKind3(int32_t code, ColorRecord) override { return note("3", code); }
  int32_t onPrecisionKind4(int32_t code, ColorRecord) override { return note("4", code); }
  int32_t onPrecisionKind5To7(int32_t code, ColorRecord) override { return note("5-7", code); }
  int32_t onPrecisionKind8(int32_t code, ColorRecord) override { return note("8", code); }

  std::vector<std::string> calls;

 private:
  // Returns 7, which the callbacks give for no reason of their own in this test, so a 7 coming out
  // of a callback proves that the slot's result was handed on. A code of 0 is left out of the
  // entry.
  int32_t note(const std::string& what, int32_t code = 0) {
    calls.push_back(code ? what + " " + std::to_string(code) : what);
    return 7;
  }
};

// A precision code carries its kind above the low 16 bits. Kinds 1 to 7 pass the whole code on: 1
// << 16 | 0x1234 is 65536 + 4660 = 70196. Kind 8 passes the low 16 bits, 4660. Kinds 5, 6 and 7
// share a slot, and 9 and 0 reach none.
TEST(EngineCallbackTest, RouteToTheDelegateSlots) {
  const ColorRecord patch{{}, {0.25, 0.5, 0.75}, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {}};
  ColorRecord out{};
  RecordingDelegate d;
  // The first argument chooses the slot: 1 shows the patch and 0 hides it. Hiding has to work with
  // a null patch, as the next call passes one.
  EXPECT_EQ(patchCallback(1, "s", "p", 1, &patch, &d), 7);
  EXPECT_EQ(patchCallback(0, "s", "p", 1, nullptr, &d), 7);
  EXPECT_EQ(measureCallback(1, &patch, &out, &d), 7);
  // RecordingDelegate overrides neither the progress slot nor the swing slot, so these two results
  // come from the base class and leave no entry in calls.
  EXPECT_EQ(progressCallback(5, 1, 2, &d), 1);
  EXPECT_EQ(swingSensorCallback(1, 0, nullptr, &d), static_cast<int32_t>(0x80000009));
  // Both callbacks run for each kind, but the expected list has a single entry for each of 1 to 8.
  // If both passed the same code on, the list would show it twice.
  for (int32_t kind : {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}) {
    precisionCallbackA(kind << 16 | 0x1234, &patch, 0.0, &d);
    precisionCallbackB(kind << 16 | 0x1234, nullptr, 0.0, &d);
  }
  const std::vector<std::string> expected = {
      "show 0.750000", "hide",       "measure",    "1 70196",    "2 135732", "3 201268",
      "4 266804",      "5-7 332340", "5-7 397876", "5-7 463412", "8 4660"};
  EXPECT_EQ(d.calls, expected);

  // Without a delegate, the callbacks whose result reports success or failure return this error,
  // while the progress and precision callbacks return 0. The cast is needed because the literal
  // does not fit a signed 32-bit integer.
  const int32_t noContext = static_cast<int32_t>(0x80000000);
  EXPECT_EQ(patchCallback(1, "s", "p", 1, &patch, nullptr), noContext);
  EXPECT_EQ(patchCallback(0, "s", "p", 1, &patch, nullptr), noContext);
  EXPECT_EQ(measureCallback(1, &patch, &out, nullptr), noContext);
  EXPECT_EQ(swingSensorCallback(1, 0, nullptr, nullptr), noContext);
  EXPECT_EQ(progressCallback(5, 1, 2, nullptr), 0);
  EXPECT_EQ(precisionCallbackA(1 << 16, &patch, 0.0, nullptr), 0);
  EXPECT_EQ(precisionCallbackB(2 << 16, &patch, 0.0, nullptr), 0);
}

// The first part follows the saved flag through one delegate: two shows save once, the hide saves
// again and clears the flag, which makes two saves. The two pauses belong to the two shows;
// measure and hide do not wait. The second part injects one failure at a time and checks how its
// code is translated.
TEST_F(RefreshTest, TheDelegateSavesOnceAndMapsFailures) {
  uint64_t sensor = 0;
  // Fatal on failure, because the measure, show, hide and swing calls below all use this handle.
  ASSERT_EQ(MorrowGetHandleForID("VMS-A", &sensor), 0);
  ColorRecord patch{};
  patch.channel[0] = 0.5;
  ColorRecord out{};
  {
    MCHDefaultCalibratorDelegate d;
    EXPECT_EQ(d.showColorPatch(kSerial, kProduct, sensor, patch), 0);
    EXPECT_TRUE(d.patchStateSaved());
    EXPECT_EQ(d.showColorPatch(kSerial, kProduct, sensor, patch), 0);
    EXPECT_EQ(journalOf("TarnSave").size(), 1u) << "saved before the first patch only";
    EXPECT_EQ(d.measure(sensor, patch, out), 0);
    EXPECT_GT(out.luminance, 0.0);
    EXPECT_EQ(d.hideColorPatch(kSerial, kProduct, sensor), 0);
    EXPECT_FALSE(d.patchStateSaved());
    EXPECT_EQ(journalOf("TarnSave").size(), 2u);
    EXPECT_EQ(clock_.pauses(), (std::vector<uint32_t>{500, 500}));
  }
  // failing and code say which platform call is made to fail and with what; call is the delegate
  // method that should run into it, and expected is what that method returns.
  struct Case {
    const char* failing;
    int32_t code;
    std::function<int32_t(MCHDefaultCalibratorDelegate&)> call;
    int32_t expected;
  };
  using Call = std::function<int32_t(MCHDefaultCalibratorDelegate&)>;
  // These lambdas take the delegate as an argument, so the table can be built once while each case
  // still gets an unused delegate. They capture sensor, patch and out by reference, so those must
  // outlive the table.
  const Call show = [&](auto& d) { return d.showColorPatch(kSerial, kProduct, sensor, patch); };
  const Call hide = [&](auto& d) { return d.hideColorPatch(kSerial, kProduct, sensor); };
  const Call measure = [&](auto& d) { return d.measure(sensor, patch, out); };
  const Call swingBefore = [&](auto& d) { return d.onSwingSensor(sensor, 0, nullptr); };
  const Call swingAfter = [&](auto& d) { return d.onSwingSensor(sensor, 1, nullptr); };
  // The same kVlmNotConnected becomes the monitor error when a Tarn call returned it and the
  // connect error when a Qnt call did. Other codes such as 7 and the measuring notice come through
  // unchanged. A failed clear matters in the swing step with 0 and is ignored in the step with 1.
  const auto monitorError = static_cast<int32_t>(0x80010001);
  const auto connectError = static_cast<int32_t>(0x80010002);
  const int32_t notice = QNT_MEASURED_WITH_NOTICE;
  // clang-format off
  const Case cases[] = {
      {"TarnShowColorPatch",                   kVlmNotConnected, show,        monitorError},
      {"TarnShowColorPatch",                   7,                show,        7},
      {"TarnHideColorPatch",                   kVlmNotConnected, hide,        monitorError},
      {"QntMeasureXYZ",                        kVlmNotConnected, measure,     connectError},
      {"QntMeasureXYZ",                        notice,           measure,     notice},
      {"QntClear9PointsCorrelationCorrection", -1,               swingBefore, connectError},
      {"QntClear9PointsCorrelationCorrection", -1,               swingAfter,  0},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The first part has left two pauses in the clock, and a show that returned 7 may add to it,
    // so each case starts from an empty record.
    clock_.clear();
    MCHDefaultCalibratorDelegate d;
    VlmDevicesFailCall(c.failing, c.code, 1);
    EXPECT_EQ(c.call(d), c.expected) << c.failing << " " << c.code;
    VlmDevicesFailCall(nullptr, 0, 0);
    if (c.expected < 0) {
      EXPECT_TRUE(clock_.pauses().empty()) << c.failing << ": a failed show does not settle";
    }
  }
}

TEST_F(RefreshTest, ADriftedMonitorEndsOnItsTarget) {
  // The starting distance is checked so that the closeness at the end means something: a monitor
  // that began on its target would pass without the refresh having done anything.
  ASSERT_GE(whiteDistance(kSerial, kProduct, kTargetX, kTargetY), 0.01);
  testing::LogCapture log;
  const testing::CommandOutcome outcome = start(refreshParams(kSerial, kProduct, "VMS-A"));
  ASSERT_EQ(outcome.status, 200);
  // The returned value is null for a success and for a failure alike. The result of the run is
  // told by the last event, so that is what the tests look at.
  EXPECT_TRUE(outcome.value().isNull()) << outcome.text;
  ASSERT_FALSE(outcome.events.empty());
  EXPECT_EQ(outcome.events.back().name, "RefreshComplete");
  EXPECT_EQ(outcome.events.back().payload, "Done");
  // Starting from 0 with a strict comparison rules out a percent of 0, a repeated one and one that
  // falls back. The loop stops before the last event, which is the outcome.
  int previous = 0;
  for (size_t i = 0; i + 1 < outcome.events.size(); ++i) {
    EXPECT_EQ(outcome.events[i].name, "RefreshProgress");
    const int percent = std::stoi(outcome.events[i].payload);
    EXPECT_GT(percent, previous);
    previous = percent;
  }
  EXPECT_EQ(previous, 100);
  EXPECT_LE(whiteDistance(kSerial, kProduct, kTargetX, kTargetY), 0.002);

  // Every shown patch settled for 500 ms; nothing else waited.
  const std::vector<uint32_t> pauses = clock_.pauses();
  // Six patches are shown and six pauses recorded, so a pause added anywhere else in the run would
  // break the match.
  EXPECT_EQ(pauses.size(), journalOf("TarnShowColorPatch").size());
  EXPECT_EQ(pauses.size(), 6u);
  EXPECT_TRUE(std::all_of(pauses.begin(), pauses.end(), [](uint32_t p) { return p == 500; }));

  // The monitor's state is saved (flavor 1: not special) before each show and each hide; the
  // patch sits in the band around the sensor position; emission correction for kind 25.
  const std::vector<std::string> journal = devices::journal();
  // The sensor is opened before anything touches the monitor, so a run that gets no further leaves
  // the screen alone.
  EXPECT_EQ(journal.front(), "MorrowGetHandleForID VMS-A");
  EXPECT_EQ(journalOf("QntApplyEmissionCorrection"),
            std::vector<std::string>{"QntApplyEmissionCorrection VMS-A 0 KV272W 3"});
  // Six shows and six hides make twelve saves. Each hide clears the delegate's saved flag, so the
  // next show has to save again.
  EXPECT_EQ(journalOf("TarnSave").size(), 12u);
  EXPECT_EQ(journalOf("TarnSave").front(), "TarnSave 11111111 KV272W 1");
  // The last four numbers are the patch on the 2560 by 1440 screen with the sensor at 2380, 180.
  // Half the width is 1280 and 0.4 of the height is 576, so x is 2380 - 640 = 1740 and y, 180 -
  // 288, becomes 0. The width is cut to 2560 - 1740 = 820.
  EXPECT_EQ(journalOf("TarnShowColorPatch").front(),
            "TarnShowColorPatch 11111111 KV272W 1 1 1 1 1740 0 820 576");
  EXPECT_TRUE(journalOf("TarnSetSelfCorrectionTarget").empty()) << "only for KT products";
  EXPECT_TRUE(log.contains("START  StartRefresh"));
  EXPECT_TRUE(log.contains("EVENT  - RefreshComplete - "));
  EXPECT_FALSE(devices::monitorState(kSerial, kProduct)->patch) << "the last patch is hidden";
}

TEST_F(RefreshTest, AKtMonitorKeepsThePqrResultAsItsTarget) {
  ASSERT_GE(whiteDistance(kKtSerial, kKtProduct, kTargetX, kTargetY), 0.01);
  const testing::CommandOutcome outcome = start(refreshParams(kKtSerial, kKtProduct, "VMS-B"));
  ASSERT_FALSE(outcome.events.empty());
  EXPECT_EQ(outcome.events.back().name, "RefreshComplete");
  EXPECT_LE(whiteDistance(kKtSerial, kKtProduct, kTargetX, kTargetY), 0.002);
  // Fine contrast 29 is a special mode: saved with flag 0. A HID sensor on a monitor with fixed
  // patches gets them; kind 304 measures with the patch.
  EXPECT_EQ(journalOf("TarnSave").front(), "TarnSave 22222222 KT271W 0");
  // The Fixed variant has to take all six patches. The next check is a real one because journalOf
  // does not count the longer name as the shorter.
  EXPECT_EQ(journalOf("TarnShowColorPatchFixed").size(), 6u);
  EXPECT_TRUE(journalOf("TarnShowColorPatch").empty());
  EXPECT_EQ(journalOf("QntMeasureXYZWithPatch").size(), 6u);
  EXPECT_EQ(journalOf("TarnSetSelfTargetIndex"),
            std::vector<std::string>{"TarnSetSelfTargetIndex 22222222 KT271W -1"});
  // The stored target is the white the monitor really ended on, with its luminance as r, and not
  // the nominal 0.3127, 0.3290. That is why it is compared with the measured white and with such
  // small tolerances.
  const SelfCorrectionTarget target =
      devices::monitorState(kKtSerial, kKtProduct)->selfCorrection.target;
  const auto white = devices::measuredWhite(kKtSerial, kKtProduct);
  EXPECT_EQ(target.kind, 1);
  EXPECT_NEAR(target.p, white->xy.x, 1e-12);
  EXPECT_NEAR(target.q, white->xy.y, 1e-12);
  EXPECT_NEAR(target.r, white->xyz.Y, 1e-9);
}

// Kinds 25 and 100 get the emission correction and their neighbours 26 and 99 the plain one, which
// pins both ends of the choice. With isSwing set the correction is plain even for 25 and 100.
TEST_F(RefreshTest, SensorKindAndSwingChooseTheCorrection) {
  struct Case {
    int32_t kind;
    bool swing;
    const char* correction;
  };
  const Case cases[] = {{25, false, "QntApplyEmissionCorrection"},
                        {26, false, "QntApplyPlainCorrectionForMonitor"},
                        {99, false, "QntApplyPlainCorrectionForMonitor"},
                        {100, false, "QntApplyEmissionCorrection"},
                        {25, true, "QntApplyPlainCorrectionForMonitor"},
                        {100, true, "QntApplyPlainCorrectionForMonitor"}};
  for (const Case& c : cases) {
    // Loading again for each case brings the drift back and empties the journal, so the counts
    // below belong to one run.
    load(devices(R"("kind":)" + std::to_string(c.kind) + R"(,"hid":true)"));
    const auto outcome = start(refreshParams(kSerial, kProduct, "VMS-A", c.swing));
    EXPECT_EQ(outcome.events.back().name, "RefreshComplete") << c.kind;
    EXPECT_EQ(journalOf(c.correction).size(), 1u) << c.kind << " " << c.swing;
    // The sum being one shows that the other correction was not applied as well, which the count
    // of the expected one alone would not.
    EXPECT_EQ(journalOf("QntApplyEmissionCorrection").size() +
                  journalOf("QntApplyPlainCorrectionForMonitor").size(),
              1u)
        << c.kind;
  }
}

TEST_F(RefreshTest, ASwingSensorIsCorrelatedBeforeAndAfter) {
  // The sensor is described as a swing sensor and the request says isSwing too. Kind 40 without
  // HID also leads to the centred patch checked at the end.
  load(devices(R"("kind":40,"hid":false,"swing":true)"));
  const auto outcome = start(refreshParams(kSerial, kProduct, "VMS-A", true));
  EXPECT_EQ(outcome.events.back().name, "RefreshComplete");
  EXPECT_EQ(journalOf("QntApplyCorrelationCorrection"),
            std::vector<std::string>{"QntApplyCorrelationCorrection VMS-A 0 1 null"});
  EXPECT_EQ(journalOf("QntApplyCorrelationCorrectionWithRecalcLuminanceLevelCorrection").size(),
            1u);
  // In the delegate's swing step with 0 a failure of this call is reported as a connect error. One
  // call in the whole run means the clear is not repeated by the later step.
  EXPECT_EQ(journalOf("QntClear9PointsCorrelationCorrection").size(), 1u);
  // Without a HID handle the patch is a centred square of half the shorter side.
  EXPECT_EQ(journalOf("TarnShowColorPatch").front(),
            "TarnShowColorPatch 11111111 KV272W 1 1 1 1 920 360 720 720");
}

// An outcome code picks its event: 80010001 is a monitor error, 80010002 a connect error and
// 80010004 a sensor setting error, while other failures go out as RefreshMonitorError with their
// own code. The payload is unsigned hex and the log signed decimal: 0x12345 is logged as 74565,
// and -1 is sent as ffffffff.
TEST_F(RefreshTest, EveryOutcomeHasItsEvent) {
  struct Case {
    const char* name;
    const char* failing;  // injected once, with code
    int32_t code;
    // Counts the calls of the failing function from 1, so 3 for TarnShowColorPatch lets two
    // patches through and fails the third.
    int32_t nth;
    std::string sensor;  // description of VMS-A
    const char* deviceId;
    const char* product;
    Event last;
    // Null where the case checks the event but no log line.
    const char* logLine;
  };
  const std::string plain = R"("kind":25,"hid":true)";
  const std::string failingMeasure = R"("kind":25,"hid":true,"measureResult":-9)";
  // This measure result is negative and still has to end in RefreshComplete, unlike the -9 above,
  // so the sign alone must not decide whether a measure failed.
  const std::string noticeMeasure = R"("kind":25,"hid":true,"measureResult":-2147483616)";
  const std::string swing = R"("kind":40,"swing":true)";
  // Kind 30 leads to the plain correction, and the entry names the product and panel revision of
  // the first monitor, so the correction is refused by the description and no call has to be
  // injected.
  const std::string markedPlain =
      R"("kind":30,"failCorrections":[{"product":"KV272W","panelRevision":3}])";
  const Event monitorError{"RefreshMonitorError", "80010001"};
  const Event connectError{"RefreshConnectError", "80010002"};
  const Event sensorSetError{"RefreshSensorSetError", "80010004"};
  // clang-format off
  const Case cases[] = {
      {"patch fails", "TarnShowColorPatch", kVlmNotConnected, 3, plain, "VMS-A", kProduct,
       monitorError, "EVENT  - RefreshMonitorError -  RET:-2147418111"},
      {"hide fails", "TarnHideColorPatch", kVlmNotConnected, 1, plain, "VMS-A", kProduct,
       monitorError, nullptr},
      {"measure fails", "QntMeasureXYZ", kVlmNotConnected, 2, plain, "VMS-A", kProduct,
       connectError, "EVENT  - RefreshConnectError -  RET:-2147418110"},
      {"a measure that fails in the description", nullptr, 0, 0, failingMeasure, "VMS-A", kProduct,
       connectError, nullptr},
      {"a measure with its notice", nullptr, 0, 0, noticeMeasure, "VMS-A", kProduct,
       {"RefreshComplete", "Done"}, nullptr},
      {"swing correlation fails", "QntApplyCorrelationCorrection", kVlmNotConnected, 1, swing,
       "VMS-A", kProduct, sensorSetError, "EVENT  - RefreshSensorSetError -  RET:-2147418108"},
      {"an engine result of its own", "BrvExecuteCalibration", 0x12345, 1, plain, "VMS-A", kProduct,
       {"RefreshMonitorError", "12345"}, "EVENT  - other Error -  RET:74565"},
      {"a negative engine result", "BrvExecuteCalibration", -1, 1, plain, "VMS-A", kProduct,
       {"RefreshMonitorError", "ffffffff"}, "EVENT  - other Error -  RET:-1"},
      {"emission correction fails", "QntApplyEmissionCorrection", kVlmCorrectionFailed, 1, plain,
       "VMS-A", kProduct, sensorSetError, "QntApplyEmissionCorrection   Error - -7"},
      {"plain correction marked in the description", nullptr, 0, 0, markedPlain, "VMS-A", kProduct,
       sensorSetError, "QntApplyPlainCorrection   Error - -7"},
      {"unknown sensor", nullptr, 0, 0, plain, "VMS-X", kProduct, sensorSetError,
       "QntApplyEmissionCorrection   Error - -6"},
      {"unknown monitor", nullptr, 0, 0, plain, "VMS-A", "KV999", monitorError, nullptr},
      {"KT: no PQR result", "BrvGetPQRResult", -3, 1, plain, "VMS-B", kKtProduct, monitorError,
       "getPQRResult   Error - -3"},
      {"KT: index refused", "TarnSetSelfTargetIndex", kVlmNotConnected, 1, plain, "VMS-B",
       kKtProduct, monitorError, "TarnSetSelfTargetIndex   Error - -2"},
      {"KT: target refused", "TarnSetSelfCorrectionTarget", kVlmNotConnected, 1, plain, "VMS-B",
       kKtProduct, monitorError, "TarnSetSelfCorrectionTarget   Error - -2"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The devices are loaded first, so the monitor has its drift back and the journal is empty
    // before the failure is set for this case.
    load(devices(c.sensor));
    if (c.failing) VlmDevicesFailCall(c.failing, c.code, c.nth);
    testing::LogCapture log;
    // The unknown product KV999 is sent with the first monitor's serial, so that case also shows
    // that a matching serial is not enough.
    const std::string serial = std::string(c.product) == kKtProduct ? kKtSerial : kSerial;
    const auto outcome = start(refreshParams(serial, c.product, c.deviceId));
    ASSERT_EQ(outcome.status, 200) << c.name;
    EXPECT_TRUE(outcome.value().isNull()) << c.name;
    ASSERT_FALSE(outcome.events.empty()) << c.name;
    EXPECT_EQ(outcome.events.back().name, c.last.name) << c.name;
    EXPECT_EQ(outcome.events.back().payload, c.last.payload) << c.name;
    const std::vector<std::string> sent = names(outcome.events);
    // Everything except one event must be progress. With the last event already checked, this
    // rules out a second outcome, such as an error followed by a completion.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "RefreshProgress") + 1,
              static_cast<long>(sent.size()))
        << c.name << ": one outcome event, last";
    if (c.logLine) {
      EXPECT_TRUE(log.contains(c.logLine)) << c.name << ": " << c.logLine;
    }
    EXPECT_FALSE(cancelRefresh()) << c.name << ": no run is left active";
  }
  // After all that a refresh still works.
  load(devices());
  EXPECT_EQ(start(refreshParams(kSerial, kProduct, "VMS-A")).events.back().name, "RefreshComplete");
}

// Empty text, an array instead of an object and members of the wrong type are still answered with
// 200 and null. The single event shows that such a run stops at the sensor, before any progress is
// sent.
TEST_F(RefreshTest, BadRequestsGetAnAnswerAndEvents) {
  const char* params[] = {
      "", "[1,2]", R"({"Serial":11111111,"Product":["KV272W"]})",
      R"({"Serial":"11111111","Product":"KV272W","DeviceID":{},"isSwing":"x"})"};
  for (const char* p : params) {
    const auto outcome = start(p);
    EXPECT_EQ(outcome.status, 200) << p;
    EXPECT_TRUE(outcome.value().isNull()) << p;
    ASSERT_EQ(outcome.events.size(), 1u) << p;
    EXPECT_EQ(outcome.events[0].name, "RefreshSensorSetError") << p;
  }
  testing::LogCapture log;
  const auto cancel = runCommand(::CancelRefresh, methodInfo("get"));
  // Cancelling with nothing running is not an error: it answers false and leaves a log line.
  EXPECT_EQ(cancel.value(), Value(false));
  EXPECT_TRUE(log.contains("_RefreshCal is NULL!"));
  EXPECT_EQ(runCommand(::StartRefresh, methodInfo("put"), "").status, 405);
}

// Runs body on a second thread when the refresh settles after its nth patch, and waits for it
// there: the run is mid-way, with no real sleeping.
class MidRun {
 public:
  // Build it before the run starts and end its scope when the run is over. The installed clock
  // captures this, so the object must not be moved or destroyed while a refresh can still pause.
  MidRun(int nth, std::function<void()> body) : nth_(nth), body_(std::move(body)) {
    previous_ = sys::exchangePauseClock([this](uint32_t milliseconds) {
      // The count goes up before the comparison, so nth counts from 1 and the body runs once. The
      // join holds the refresh inside its pause until the body is done, which also makes what the
      // body wrote safe to read afterwards. The pause is then passed on, so the fixture's clock
      // still records it.
      if (++pauses_ == nth_) std::thread(body_).join();
      if (previous_) previous_(milliseconds);
    });
  }
  // Puts the former clock back. This has to happen before the fixture's clock goes away, and
  // before a later run in the same test whose pauses should not be counted here.
  ~MidRun() { sys::setPauseClock(std::move(previous_)); }

 private:
  int nth_;
  int pauses_ = 0;
  std::function<void()> body_;
  sys::PauseClock previous_;
};

// Calls an export as a second host thread does and takes its envelope.
std::string callOnThisThread(testing::ExportFunction command, const std::string& params) {
  // The export returns an id and the envelope is fetched by it in two calls: with a null buffer
  // for the length, then with a buffer of that size. Returning c_str() ends the text at the first
  // NUL, so it makes no difference whether the length includes a terminator.
  const uint32_t id = command(methodInfo("get").c_str(), "", params.c_str(), "");
  uint64_t length = 0;
  PontelHelperGetResponse(id, nullptr, &length);
  std::string text(length, '\0');
  PontelHelperGetResponse(id, text.data(), &length);
  return text.c_str();
}

TEST_F(RefreshTest, ACancelFromASecondThreadEndsTheRun) {
  std::string answer;
  {
    // The cancel arrives while the run settles after its second patch. Its answer is true because
    // a run is active at that moment; the same command after the block answers false.
    MidRun midRun(2, [&] { answer = callOnThisThread(::CancelRefresh, ""); });
    const auto outcome = start(refreshParams(kSerial, kProduct, "VMS-A"));
    EXPECT_TRUE(outcome.value().isNull());
    ASSERT_FALSE(outcome.events.empty());
    EXPECT_EQ(outcome.events.back().name, "RefreshCancelComplete");
    EXPECT_EQ(outcome.events.back().payload, "Done");
  }
  EXPECT_EQ(answer, R"({"error":null,"value":true})");
  // The engine stopped before its next patch; the gains were not touched.
  EXPECT_EQ(journalOf("TarnShowColorPatch").size(), 2u);
  EXPECT_TRUE(journalOf("TarnSetGain").empty());
  // Both pauses reach the recording clock although MidRun stood in front of it, and there is no
  // third, so the cancelled run did not settle again.
  EXPECT_EQ(clock_.pauses(), (std::vector<uint32_t>{500, 500}));
  EXPECT_EQ(runCommand(::CancelRefresh, methodInfo("get")).value(), Value(false));
  // The cancel must not stick: a refresh started afterwards runs to its end.
  EXPECT_EQ(start(refreshParams(kSerial, kProduct, "VMS-A")).events.back().name, "RefreshComplete");
}

TEST_F(RefreshTest, ASecondRefreshWhileOneRunsIsRefused) {
  std::string answer;
  // Declared outside the block so that the MidRun is gone, and the former clock back in place,
  // before the results are examined.
  testing::CommandOutcome outcome;
  {
    MidRun midRun(3, [&] {
      answer = callOnThisThread(::StartRefresh, refreshParams(kKtSerial, kKtProduct, "VMS-B"));
    });
    outcome = start(refreshParams(kSerial, kProduct, "VMS-A"));
  }
  // A refused refresh looks like an accepted one in its answer, which is null without an error.
  // The refusal shows in its event.
  EXPECT_EQ(answer, R"({"error":null,"value":null})");
  const std::vector<std::string> events = names(outcome.events);
  // The refused one's event arrives during the first run, which then completes.
  EXPECT_EQ(std::count(events.begin(), events.end(), "RefreshMonitorError"), 1);
  EXPECT_EQ(events.back(), "RefreshComplete");
  // The refusal comes before the second sensor is opened, so the running refresh keeps its devices
  // to itself, and its monitor still ends on the target.
  EXPECT_TRUE(journalOf("MorrowGetHandleForID VMS-B").empty());
  EXPECT_LE(whiteDistance(kSerial, kProduct, kTargetX, kTargetY), 0.002);
}

TEST_F(RefreshTest, ResetRollsBackAndSetsTheFactoryTarget) {
  // Moves the target away from the factory one first, so that finding 0.3127 and 110 afterwards
  // shows that the reset wrote them.
  const SelfCorrectionTarget moved{1, 0, 0.30, 0.31, 90.0};
  ASSERT_EQ(TarnSetSelfCorrectionTarget(kKtSerial, kKtProduct, &moved), 0);
  const std::string kt = R"({"Serial":"22222222","Product":"KT271W"})";
  const auto outcome = runCommand(::ResetRefresh, methodInfo("get"), kt);
  EXPECT_TRUE(outcome.value().isNull());
  ASSERT_EQ(outcome.events.size(), 1u);
  EXPECT_EQ(outcome.events[0].name, "ResetRefreshComplete");
  EXPECT_EQ(outcome.events[0].payload, "Done");
  const auto monitor = devices::monitorState(kKtSerial, kKtProduct);
  // The three features of the KT monitor are each put back: the system chromaticity is gone, the
  // maximum goes from 250 to the factory 300, and the factory target is in place with index -1.
  EXPECT_FALSE(monitor->systemChromaticity);
  EXPECT_EQ(monitor->maxCandela, 300.0);
  EXPECT_EQ(monitor->selfCorrection.target.p, 0.3127);
  EXPECT_EQ(monitor->selfCorrection.target.r, 110.0);
  EXPECT_EQ(monitor->selfCorrection.targetIndex, -1);

  // A monitor with none of the three features only answers.
  const auto plain =
      runCommand(::ResetRefresh, methodInfo("get"), R"({"Serial":"11111111","Product":"KV272W"})");
  ASSERT_EQ(plain.events.size(), 1u);
  EXPECT_EQ(plain.events[0].name, "ResetRefreshComplete");

  struct Case {
    const char* failing;
    const char* logLine;
  };
  // One failure for each step, told apart by the log line, as the event is the same for all of
  // them. Its payload is the platform's -2 written as unsigned 32-bit hex, fffffffe.
  const Case cases[] = {
      {"TarnRollbackSystemChromaticity", "EVENT  - ResetRefreshError - chromaErr - -2"},
      {"TarnGetStandardModeSelfCorrectionTargetFactory",
       "EVENT  - ResetRefreshError - selfcorrErr - get - -2"},
      {"TarnSetSelfTargetIndex", "EVENT  - ResetRefreshError - selfcorrErr - setIndex - -2"},
      {"TarnSetSelfCorrectionTarget", "EVENT  - ResetRefreshError - selfcorrErr - set - -2"},
  };
  for (const Case& c : cases) {
    // Each case needs the monitor as described, because the reset of the case before may have
    // changed part of it before it failed.
    load(devices());
    VlmDevicesFailCall(c.failing, kVlmNotConnected, 1);
    testing::LogCapture log;
    const auto failed = runCommand(::ResetRefresh, methodInfo("get"), kt);
    ASSERT_EQ(failed.events.size(), 1u) << c.failing;
    EXPECT_EQ(failed.events[0].name, "ResetRefreshError") << c.failing;
    EXPECT_EQ(failed.events[0].payload, "fffffffe") << c.failing;
    EXPECT_TRUE(log.contains(c.logLine)) << c.failing;
  }
}

TEST_F(RefreshTest, CheckCorrectionLooksForTheDataFile) {
  const std::string folder =
      std::string(VLM_STAGE_DIR) + "/plugins/com.orvane.vlm2.core/correction_data";
  QntSetExternalCorrectionDataFilePath(folder.c_str());
  ASSERT_EQ(VlmDevicesReset(), 0);  // the default devices, whose data is staged
  struct Case {
    std::string params;
    bool exists;
  };
  // SensorID may be a string or a number. Of a string the leading number counts, so " 25 and more"
  // is 25, while one too large to hold, or none at all, finds no file. A product with a path in it
  // is answered with false, as is empty input, rather than with an error.
  const Case cases[] = {
      {R"({"Serial":"12345678","Product":"KV272W","SensorID":"25"})", true},
      {R"({"Serial":"23456789","Product":"KT271W","SensorID":"25"})", true},
      {R"({"Serial":"12345678","Product":"KV272W","SensorID":" 25 and more"})", true},
      {R"({"Serial":"12345678","Product":"KV272W","SensorID":25})", true},
      {R"({"Serial":"12345678","Product":"KV272W","SensorID":"26"})", false},
      {R"({"Serial":"12345678","Product":"KV272W","SensorID":"99999999999999999999"})", false},
      {R"({"Serial":"12345678","Product":"KV272W"})", false},
      {R"({"Serial":"99999999","Product":"KV272W","SensorID":"25"})", false},  // revision 0
      {R"({"Serial":"12345678","Product":"../KV272W","SensorID":"25"})", false},
      {"", false},
  };
  for (const Case& c : cases) {
    const auto outcome = runCommand(::CheckCorrection, methodInfo("get"), c.params);
    EXPECT_EQ(outcome.value(), Value(c.exists)) << c.params;
  }
  QntSetExternalCorrectionDataFilePath("");
}

}  // namespace
}  // namespace vlm
