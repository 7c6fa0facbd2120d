// libTarnis_x64 on the simulated monitors: every call's results for known and unknown monitors,
// the state each call reads or keeps, the profile data, journal and failure injection.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/libTarnis_x64.h"
#include "substitutes/devices/devices.h"
#include "substitutes/devices/profile_data.h"
#include "substitutes/devices_fixture.h"

namespace {

namespace fs = std::filesystem;
using vlm::devices::monitorState;

// The two monitors the fixture starts with. They differ in what they support: this one has modes,
// the other fine contrast, so a feature can be tried where it exists and where it does not.
constexpr const char* kKv = "12345678";
constexpr const char* kKvProduct = "KV272W";
constexpr const char* kKt = "23456789";
constexpr const char* kKtProduct = "KT271W";

class TarnisTest : public vlm::testing::DevicesFixture {};

// One row per call: what it answers for the default KV monitor, the default KT monitor, and a
// monitor that does not exist.
struct CallCase {
  // Also compared with the start of the call's journal line, so it must be spelled exactly like
  // the function.
  const char* name;
  // Only serial and product are left open. The row supplies the other arguments with valid values,
  // so the answer depends on the monitor alone.
  std::function<int32_t(const char*, const char*)> call;
  int32_t kv, kt, unknown;
};

std::vector<CallCase> callCases() {
  // Static because lambdas that capture nothing use these objects, and because the rows run after
  // this function has returned.
  static ChromaticitySet set;
  static SelfCorrectionTarget target{1, 0, 0.31, 0.33, 100.0};
  static uint8_t profile[kTarnProfileDataSize];
  static char name[kTarnModeNameSize];
  static int32_t flags[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static const ColorPatch patch{{0.5, 0.5, 0.5}, 1, 0, 10, 10, 100, 100};
  static const FixedColorPatch fixed{{0.5, 0.5, 0.5}, 5};
  // Captured by copy, so each lambda writes to its own output variable, which is why those are
  // marked mutable. A capture by reference would point at locals that are gone by the time a row
  // runs.
  uint32_t u = 0;
  int32_t i = 0;
  double d = 0;
  // The TarnSupported calls answer yes or no and so give 0 for an unknown monitor. Most others
  // have error codes and tell "not supported" from "unknown monitor".
  const int32_t kNo = 0, kYes = 1, kNs = kVlmNotSupported, kUm = kVlmUnknownMonitor;
  return {
      {"TarnSupportedFlavor", TarnSupportedFlavor, kYes, kYes, kNo},
      {"TarnSupportedMode", TarnSupportedMode, kYes, kNo, kNo},
      {"TarnSupportedFineContrast", TarnSupportedFineContrast, kNo, kYes, kNo},
      {"TarnSupportedMaxCandela", TarnSupportedMaxCandela, kYes, kYes, kNo},
      {"TarnSupportedSystemChromaticity", TarnSupportedSystemChromaticity, kYes, kYes, kNo},
      {"TarnSupportedStandardModeSelfCorrectionGain", TarnSupportedStandardModeSelfCorrectionGain,
       kYes, kNo, kNo},
      {"TarnSupportedStandardModeSelfCorrectionTargetFactory",
       TarnSupportedStandardModeSelfCorrectionTargetFactory, kNo, kYes, kNo},
      {"TarnSupportedColorPatchFixed", TarnSupportedColorPatchFixed, kNo, kYes, kNo},
      {"TarnGetMode", [=](auto s, auto p) mutable { return TarnGetMode(s, p, &u); }, 0, kNs, kUm},
      {"TarnSetMode", [](auto s, auto p) { return TarnSetMode(s, p, 1); }, 0, kNs, kUm},
      {"TarnGetFineContrast", [=](auto s, auto p) mutable { return TarnGetFineContrast(s, p, &u); },
       kNs, 0, kUm},
      {"TarnSetFineContrast", [](auto s, auto p) { return TarnSetFineContrast(s, p, 1); }, kNs, 0,
       kUm},
      {"TarnGetModeName", [](auto s, auto p) { return TarnGetModeName(s, p, 1, name, 40); }, 0, kNs,
       kUm},
      {"TarnGetFineContrastName",
       [](auto s, auto p) { return TarnGetFineContrastName(s, p, 1, name, 40); }, kNs, 0, kUm},
      {"TarnGetFlavor", [=](auto s, auto p) mutable { return TarnGetFlavor(s, p, &i); }, 0, 0, kUm},
      {"TarnGetRangeGain", [=](auto s, auto p) mutable { return TarnGetRangeGain(s, p, &i, &i); },
       0, 0, kUm},
      {"TarnSetGain", [](auto s, auto p) { return TarnSetGain(s, p, 1000, 0); }, 0, 0, kUm},
      {"TarnGetGain", [=](auto s, auto p) mutable { return TarnGetGain(s, p, &u, 2); }, 0, 0, kUm},
      {"TarnGetSystemChromaticity",
       [](auto s, auto p) { return TarnGetSystemChromaticity(s, p, &set); }, 0, 0, kUm},
      {"TarnGetRGBWChromaticities",
       [](auto s, auto p) { return TarnGetRGBWChromaticities(s, p, &set); }, 0, 0, kUm},
      {"TarnRollbackSystemChromaticity",
       [](auto s, auto p) { return TarnRollbackSystemChromaticity(s, p, 0); }, 0, 0, kUm},
      {"TarnGetMaxCandela", [=](auto s, auto p) mutable { return TarnGetMaxCandela(s, p, &d); }, 0,
       0, kUm},
      {"TarnRollbackMaxCandela", TarnRollbackMaxCandela, 0, 0, kUm},
      {"TarnGetStandardModeSelfCorrectionTargetFactory",
       [](auto s, auto p) { return TarnGetStandardModeSelfCorrectionTargetFactory(s, p, &target); },
       kNs, 0, kUm},
      {"TarnSetSelfCorrectionTarget",
       [](auto s, auto p) { return TarnSetSelfCorrectionTarget(s, p, &target); }, 0, 0, kUm},
      {"TarnSetSelfTargetIndex", [](auto s, auto p) { return TarnSetSelfTargetIndex(s, p, -1); }, 0,
       0, kUm},
      {"TarnGetStandardModeSelfCorrectionGain",
       [=](auto s, auto p) mutable {
         // One variable serves for all three outputs, since only the result code is looked at.
         return TarnGetStandardModeSelfCorrectionGain(s, p, &d, &d, &d);
       },
       0, kNs, kUm},
      {"TarnSetStandardModeSelfCorrectionGain",
       [](auto s, auto p) { return TarnSetStandardModeSelfCorrectionGain(s, p, 1.0, 0.9, 0.8); }, 0,
       kNs, kUm},
      {"TarnSetEnableSelfCalibrationMode",
       [](auto s, auto p) { return TarnSetEnableSelfCalibrationMode(s, p, flags, 16); }, 0, 0, kUm},
      {"TarnSetSelfCalibrationState",
       [](auto s, auto p) { return TarnSetSelfCalibrationState(s, p, 1); }, 0, 0, kUm},
      {"TarnLockSelfCalibration",
       [](auto s, auto p) { return TarnLockSelfCalibration(s, p, 0, true); }, 0, 0, kUm},
      {"TarnUnlockSelfCalibration",
       [](auto s, auto p) { return TarnUnlockSelfCalibration(s, p, 0); }, 0, 0, kUm},
      {"TarnGetUsageTime", [=](auto s, auto p) mutable { return TarnGetUsageTime(s, p, &u); }, 0, 0,
       kUm},
      {"TarnGetPanelRevision", [](auto s, auto p) { return int32_t{TarnGetPanelRevision(s, p)}; },
       3, 1, 0},
      {"TarnSave", [](auto s, auto p) { return TarnSave(s, p, 1); }, 0, 0, kUm},
      {"TarnShowColorPatch", [](auto s, auto p) { return TarnShowColorPatch(s, p, &patch); }, 0, 0,
       kUm},
      {"TarnShowColorPatchFixed",
       [](auto s, auto p) { return TarnShowColorPatchFixed(s, p, &fixed); }, kNs, 0, kUm},
      {"TarnHideColorPatch", TarnHideColorPatch, 0, 0, kUm},
      {"TarnGetNativeResolution",
       [=](auto s, auto p) mutable { return TarnGetNativeResolution(s, p, &u, &u); }, 0, 0, kUm},
      {"TarnGetSensorMeasurementRect",
       [](auto s, auto p) {
         uint16_t v = 0;
         return TarnGetSensorMeasurementRect(s, p, &v, &v, &v, &v);
       },
       kNs, 0, kUm},
      {"TarnGetSensorMeasurementPosition",
       [=](auto s, auto p) mutable { return TarnGetSensorMeasurementPosition(s, p, &u, &u, 1); }, 0,
       kNs, kUm},
      {"TarnProfGetData", [](auto s, auto p) { return TarnProfGetData(s, p, profile); }, 0, 0, kUm},
  };
}

TEST_F(TarnisTest, EveryCallAnswersForKnownAndUnknownMonitors) {
  const std::vector<CallCase> cases = callCases();
  for (const CallCase& c : cases) {
    // Some calls keep what they set, so the saved description is deleted before the reset. Each
    // row then starts from the default monitors and an empty journal, whatever the row before it
    // changed.
    fs::remove(root_ + "/devices.json");
    ASSERT_EQ(VlmDevicesReset(), 0);
    EXPECT_EQ(c.call(kKv, kKvProduct), c.kv) << c.name;
    EXPECT_EQ(c.call(kKt, kKtProduct), c.kt) << c.name;
    EXPECT_EQ(c.call("99999999", kKvProduct), c.unknown) << c.name << " unknown serial";
    // Both parts exist, but not on the same monitor; a lookup by serial alone would wrongly find
    // the first one.
    EXPECT_EQ(c.call(kKv, "KT271W"), c.unknown) << c.name << " serial of another product";
    EXPECT_EQ(c.call("", "Unknown"), c.unknown) << c.name << " Unknown";
    EXPECT_EQ(c.call(nullptr, nullptr), c.unknown) << c.name << " null";
    // Every call is journaled under its name, serial and product first.
    const std::vector<std::string> lines = vlm::devices::journal();
    // Two known monitors and four that do not match make six calls, and the refused ones are
    // listed too. rfind with position 0 tests for a prefix, because the inputs that follow differ
    // from call to call.
    ASSERT_EQ(lines.size(), 6u) << c.name;
    EXPECT_EQ(lines[0].rfind(std::string(c.name) + " 12345678 KV272W", 0), 0u) << lines[0];
    EXPECT_EQ(lines[4].rfind(std::string(c.name) + " \"\" Unknown", 0), 0u) << lines[4];
    EXPECT_EQ(lines[5].rfind(std::string(c.name) + " null null", 0), 0u) << lines[5];
  }
}

TEST_F(TarnisTest, ADisconnectedMonitorNoLongerAnswers) {
  ASSERT_EQ(VlmDevicesLoad(R"({"monitors":[{"serial":"1","product":"KV1","connected":false,
      "supported":{"mode":true}},{"serial":"2","product":"KV2"}]})"),
            0);
  int32_t count = -1;
  EXPECT_EQ(TarnFind(&count, 4), 0);
  EXPECT_EQ(count, 1);
  char serial[9], product[17];
  // Indexes count connected monitors only: the first in the description is not connected, so index
  // 0 is serial 2 and index 1 is already past the end.
  ASSERT_EQ(TarnGetSerialProduct(0, serial, product), 0);
  EXPECT_STREQ(serial, "2");
  EXPECT_EQ(TarnGetSerialProduct(1, serial, product), kVlmNoMonitorAtIndex);
  uint32_t hours = 0;
  // A monitor that is described but not connected has its own code, distinct from an unknown one.
  // Calls that have no error code answer 0, even for the mode that the description says is
  // supported.
  EXPECT_EQ(TarnGetUsageTime("1", "KV1", &hours), kVlmNotConnected);
  EXPECT_EQ(TarnSupportedMode("1", "KV1"), 0);
  EXPECT_EQ(TarnGetPanelRevision("1", "KV1"), 0);
}

TEST_F(TarnisTest, EnumerationListsTheMonitorsInOrder) {
  int32_t count = 0;
  EXPECT_EQ(TarnFind(&count, 4), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(TarnFind(nullptr, 4), kVlmInvalidArgument);
  struct Case {
    int32_t index, result;
    const char *serial, *product;
  } cases[] = {{0, 0, kKv, kKvProduct},
               {1, 0, kKt, kKtProduct},
               {2, kVlmNoMonitorAtIndex, "", ""},
               {-1, kVlmNoMonitorAtIndex, "", ""}};
  for (const Case& c : cases) {
    // Empty at the start, so for a refused index the comparison shows that no serial or product
    // was handed out.
    char serial[9] = "", product[17] = "";
    EXPECT_EQ(TarnGetSerialProduct(c.index, serial, product), c.result) << c.index;
    EXPECT_STREQ(serial, c.serial);
    EXPECT_STREQ(product, c.product);
  }
  // Serial and product at their longest fit the buffers.
  ASSERT_EQ(VlmDevicesLoad(R"({"monitors":[{"serial":"ABCDEFGH","product":"KV34567890123456"}]})"),
            0);
  // Eight characters and sixteen, each with its terminating zero, fill these arrays exactly.
  char serial[9], product[17];
  ASSERT_EQ(TarnGetSerialProduct(0, serial, product), 0);
  EXPECT_STREQ(serial, "ABCDEFGH");
  EXPECT_STREQ(product, "KV34567890123456");
}

TEST_F(TarnisTest, ModesAndTheirNames) {
  char name[40];
  // A null name means that the buffer is not looked at. "PrintMatch\x01" has 11 characters, so a
  // size of 11 leaves no room for the zero and is refused, while 12 is just enough.
  struct Case {
    const char *serial, *product;
    bool fineContrast;
    uint32_t mode;
    int32_t size, result;
    const char* name;
  } cases[] = {
      {kKv, kKvProduct, false, 3, 40, 0, "PrintMatch\x01"},
      {kKv, kKvProduct, false, 1, 40, 0, "sRGB"},
      {kKv, kKvProduct, false, 3, 11, kVlmInvalidArgument, ""},  // does not fit with its zero
      {kKv, kKvProduct, false, 3, 12, 0, "PrintMatch\x01"},
      {kKv, kKvProduct, false, 9, 40, kVlmInvalidArgument, ""},
      {kKv, kKvProduct, false, 1, 0, kVlmInvalidArgument, nullptr},
      {kKt, kKtProduct, true, 28, 40, 0, "CAL1"},
      {kKt, kKtProduct, true, 3, 40, kVlmInvalidArgument, ""},
  };
  for (const Case& c : cases) {
    // The filling contains no zero, so an expected empty string is found only if the failing call
    // ended the buffer itself. With a size of 0 there is no room even for that, and the content is
    // not checked.
    std::memset(name, 'z', sizeof name);
    const int32_t result = c.fineContrast
                               ? TarnGetFineContrastName(c.serial, c.product, c.mode, name, c.size)
                               : TarnGetModeName(c.serial, c.product, c.mode, name, c.size);
    EXPECT_EQ(result, c.result) << c.mode << "/" << c.size;
    if (c.name) {
      EXPECT_STREQ(name, c.name) << c.mode;
    }
  }
  uint32_t mode = 99;
  EXPECT_EQ(TarnSetMode(kKv, kKvProduct, 3), 0);
  // Refused without effect: the read below still finds the 3 that was set before.
  EXPECT_EQ(TarnSetMode(kKv, kKvProduct, 5), kVlmInvalidArgument);  // a mode it does not have
  EXPECT_EQ(TarnGetMode(kKv, kKvProduct, &mode), 0);
  EXPECT_EQ(mode, 3u);
  EXPECT_EQ(TarnSetFineContrast(kKt, kKtProduct, 29), 0);
  EXPECT_EQ(TarnGetFineContrast(kKt, kKtProduct, &mode), 0);
  EXPECT_EQ(mode, 29u);
  int32_t flavor = -1;
  EXPECT_EQ(TarnGetFlavor(kKv, kKvProduct, &flavor), 0);
  EXPECT_EQ(flavor, 1);
  // The monitor keeps its modes.
  ASSERT_EQ(VlmDevicesReset(), 0);
  EXPECT_EQ(TarnGetMode(kKv, kKvProduct, &mode), 0);
  EXPECT_EQ(mode, 3u);
  EXPECT_EQ(TarnGetFineContrast(kKt, kKtProduct, &mode), 0);
  EXPECT_EQ(mode, 29u);
}

TEST_F(TarnisTest, GainsStayWithinTheirRange) {
  // Both start at values other than the expected ones, so the call must have written them. The
  // maximum is the first output and the minimum the second.
  int32_t maximum = 0, minimum = -1;
  ASSERT_EQ(TarnGetRangeGain(kKv, kKvProduct, &maximum, &minimum), 0);
  EXPECT_EQ(maximum, 1000);
  EXPECT_EQ(minimum, 0);
  struct Case {
    uint32_t gain;
    int32_t channel, result;
    // All three gains after this row. The rows build on one another: the 500 from the first stays
    // through the last, and refused rows repeat the state before them.
    std::array<uint32_t, 3> after;
  } cases[] = {
      {500, 1, 0, {1000, 500, 1000}},
      {0, 2, 0, {1000, 500, 0}},
      {1001, 0, kVlmInvalidArgument, {1000, 500, 0}},
      {0xFFFFFF9Cu, 0, kVlmInvalidArgument, {1000, 500, 0}},  // -100 in its unsigned form
      {10, 3, kVlmInvalidArgument, {1000, 500, 0}},
      {10, -1, kVlmInvalidArgument, {1000, 500, 0}},
      {1000, 2, 0, {1000, 500, 1000}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TarnSetGain(kKv, kKvProduct, c.gain, c.channel), c.result) << c.gain;
    // Reading all channels after each row reveals a gain written to the wrong one as well as a
    // refusal that still changed something.
    for (int32_t channel = 0; channel < 3; ++channel) {
      uint32_t gain = 7;
      ASSERT_EQ(TarnGetGain(kKv, kKvProduct, &gain, channel), 0);
      EXPECT_EQ(gain, c.after[channel]) << c.gain << " channel " << channel;
    }
  }
  uint32_t gain = 0;
  EXPECT_EQ(TarnGetGain(kKv, kKvProduct, &gain, 3), kVlmInvalidArgument);
  EXPECT_EQ(TarnGetGain(kKv, kKvProduct, nullptr, 0), kVlmInvalidArgument);
  ASSERT_EQ(VlmDevicesReset(), 0);
  // Read after a reset, so these are the stored gains: the accepted rows were kept and the refused
  // ones left no trace.
  EXPECT_EQ(monitorState(kKv, kKvProduct)->gains, (std::array<uint32_t, 3>{1000, 500, 1000}));
}

// The core sets a white with N⁻¹ · T from the system chromaticity and predicts it as N · g; the
// monitor must then show that white.
TEST_F(TarnisTest, GainsComputedFromTheSystemChromaticityLandOnTheTarget) {
  const vlm::devices::Xy targets[] = {
      {0.3457, 0.3585}, {0.3127, 0.3290}, {0.2950, 0.3050}, {0.33, 0.34}};
  for (const auto& target : targets) {
    ChromaticitySet set{};
    // Read again in each round, although the round before changed the gains. The set describes the
    // monitor at full gains, so it must not move with them.
    ASSERT_EQ(TarnGetSystemChromaticity(kKv, kKvProduct, &set), 0);
    const vlm::devices::Primaries p{{set.red.x, set.red.y},
                                    {set.green.x, set.green.y},
                                    {set.blue.x, set.blue.y},
                                    {set.white.x, set.white.y}};
    const auto n = vlm::devices::primaryMatrix(p).value();
    // The target has no luminance, only a direction, so its XYZ is taken with a sum of 1: X = x, Y
    // = y, Z = 1 − x − y.
    const vlm::devices::Xyz g = vlm::devices::multiply(
        vlm::devices::inverse(n).value(), {target.x, target.y, 1 - target.x - target.y});
    // Dividing by the largest component brings that channel to full gain and keeps the ratios, and
    // with them the white's colour; only the brightness drops. For example 0.8, 1.0 and 1.25
    // become 0.64, 0.8 and 1.0. The 0.0 keeps d from being negative.
    const double d = std::max({0.0, g.X, g.Y, g.Z});
    int32_t maximum = 0, minimum = 0;
    ASSERT_EQ(TarnGetRangeGain(kKv, kKvProduct, &maximum, &minimum), 0);
    const double relative[3] = {g.X / d, g.Y / d, g.Z / d};
    for (int32_t channel = 0; channel < 3; ++channel) {
      // The cast cuts off the fraction, so adding 0.5 rounds to the nearest step: in a range of 0
      // to 1000 a relative gain of 0.8768 gives 877.3 and is set as 877.
      const auto gain =
          static_cast<uint32_t>((maximum - minimum) * relative[channel] + minimum + 0.5);
      ASSERT_EQ(TarnSetGain(kKv, kKvProduct, gain, channel), 0);
    }
    const auto white = vlm::devices::measuredWhite(kKv, kKvProduct).value();
    // Gains are whole steps of a thousandth, so the white can only come close to the target; the
    // tolerance leaves room for that rounding.
    EXPECT_NEAR(white.xy.x, target.x, 5e-4) << target.x;
    EXPECT_NEAR(white.xy.y, target.y, 5e-4) << target.y;
    ChromaticitySet now{};
    ASSERT_EQ(TarnGetRGBWChromaticities(kKv, kKvProduct, &now), 0);
    EXPECT_DOUBLE_EQ(now.white.x, white.xy.x);
    EXPECT_DOUBLE_EQ(now.white.luminance, white.xyz.Y);
    // Gains dim a primary but do not move it, so red stays where it was while the white changes.
    EXPECT_DOUBLE_EQ(now.red.x, 0.680);
  }
}

TEST_F(TarnisTest, ChromaticitiesAndTheirRollback) {
  // The described set differs from the native one, red x being 0.6 against 0.64, and so do the two
  // candela values. Otherwise a rollback that did nothing would go unnoticed.
  ASSERT_EQ(VlmDevicesLoad(R"({"monitors":[{"serial":"1","product":"KV1","blackLuminance":0,
      "luminance":100,"supported":{"systemChromaticity":true,"maxCandela":true},
      "maxCandela":250,"factoryMaxCandela":300,"gains":{"red":1000,"green":1000,"blue":500},
      "systemChromaticity":{"red":{"x":0.6,"y":0.3},"green":{"x":0.3,"y":0.6},
      "blue":{"x":0.15,"y":0.06},"white":{"x":0.31,"y":0.33}}}]})"),
            0);
  ChromaticitySet set{};
  ASSERT_EQ(TarnGetSystemChromaticity("1", "KV1", &set), 0);
  EXPECT_DOUBLE_EQ(set.red.x, 0.6);
  EXPECT_DOUBLE_EQ(set.white.y, 0.33);
  EXPECT_DOUBLE_EQ(set.white.luminance, 100.0);
  // The share of each primary is not fixed here, only that together they make up the white's 100;
  // black is 0 and adds nothing.
  EXPECT_NEAR(set.red.luminance + set.green.luminance + set.blue.luminance, 100.0, 1e-9);
  EXPECT_EQ(set.extra.x, 0.0);
  ASSERT_EQ(TarnRollbackSystemChromaticity("1", "KV1", 0), 0);
  ASSERT_EQ(TarnGetSystemChromaticity("1", "KV1", &set), 0);
  // The native set: what the gains act upon, whatever the gains are now.
  EXPECT_DOUBLE_EQ(set.red.x, 0.64);
  EXPECT_DOUBLE_EQ(set.white.x, 0.3127);
  ASSERT_EQ(TarnGetRGBWChromaticities("1", "KV1", &set), 0);
  EXPECT_GT(set.white.x, 0.3127);  // half blue: warmer
  double candela = 0;
  ASSERT_EQ(TarnGetMaxCandela("1", "KV1", &candela), 0);
  EXPECT_EQ(candela, 250.0);
  // The factory value takes the place of the current one: 250 before, 300 after.
  ASSERT_EQ(TarnRollbackMaxCandela("1", "KV1"), 0);
  ASSERT_EQ(TarnGetMaxCandela("1", "KV1", &candela), 0);
  EXPECT_EQ(candela, 300.0);
  EXPECT_EQ(TarnGetSystemChromaticity("1", "KV1", nullptr), kVlmInvalidArgument);
}

TEST_F(TarnisTest, SelfCorrectionRunsUntilLocked) {
  ASSERT_EQ(VlmDevicesLoad(R"({"monitors":[{"serial":"1","product":"KV1",
      "supported":{"standardModeSelfCorrectionGain":true},
      "selfCorrection":{"busyPolls":2,"resultGains":{"red":0.9,"green":0.8,"blue":0.7}}}]})"),
            0);
  EXPECT_EQ(TarnLockSelfCalibration("1", "KV1", 0, true), 0);  // no run: locks at once
  const int32_t flags[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(TarnSetEnableSelfCalibrationMode("1", "KV1", flags, 16), 0);
  EXPECT_EQ(TarnSetEnableSelfCalibrationMode("1", "KV1", nullptr, 16), kVlmInvalidArgument);
  // One more than the 16 flags there are, so the count is refused.
  EXPECT_EQ(TarnSetEnableSelfCalibrationMode("1", "KV1", flags, 17), kVlmInvalidArgument);
  // Starts the run. From here the lock call is also the poll: with busyPolls at 2 it answers busy
  // twice, and the third call locks.
  EXPECT_EQ(TarnSetSelfCalibrationState("1", "KV1", 1), 0);
  double r = 0, g = 0, b = 0;
  // Each busy poll moves the gains a third of the way from 1.0 toward 0.9, 0.8, 0.7.
  for (const double expected : {1.0 - 0.1 / 3, 1.0 - 0.2 / 3}) {
    EXPECT_EQ(TarnLockSelfCalibration("1", "KV1", 0, true), kVlmBusy);
    ASSERT_EQ(TarnGetStandardModeSelfCorrectionGain("1", "KV1", &r, &g, &b), 0);
    EXPECT_NEAR(r, expected, 1e-12);
  }
  // Blue has 0.3 to go, and two of its three steps are done: 1 − 2 × 0.3 / 3 = 0.8.
  EXPECT_NEAR(b, 1.0 - 0.6 / 3, 1e-12);
  EXPECT_EQ(TarnLockSelfCalibration("1", "KV1", 0, true), 0);
  EXPECT_TRUE(monitorState("1", "KV1")->selfCorrection.locked);
  // Unlocking does not take the result back: the gains read next are the final 0.9, 0.8 and 0.7.
  EXPECT_EQ(TarnUnlockSelfCalibration("1", "KV1", 0), 0);
  EXPECT_FALSE(monitorState("1", "KV1")->selfCorrection.locked);
  ASSERT_EQ(TarnGetStandardModeSelfCorrectionGain("1", "KV1", &r, &g, &b), 0);
  EXPECT_NEAR(r, 0.9, 1e-12);
  EXPECT_NEAR(g, 0.8, 1e-12);
  EXPECT_NEAR(b, 0.7, 1e-12);
  EXPECT_EQ(monitorState("1", "KV1")->selfCorrection.enableFlags[15], 1);
  EXPECT_EQ(TarnSetSelfCalibrationState("1", "KV1", 2), kVlmInvalidArgument);
}

TEST_F(TarnisTest, SelfCorrectionGainsAndTargetsAreKept) {
  // The accepted row comes first, so the refused ones have something to spoil; the stored gains
  // are compared after the reset. NaN needs its own row because it is neither below nor above any
  // limit, so a plain range check can let it through.
  struct Case {
    double r, g, b;
    int32_t result;
  } cases[] = {{0.95, 0.9, 0.85, 0},
               {-0.1, 1, 1, kVlmInvalidArgument},
               {NAN, 1, 1, kVlmInvalidArgument},
               {1, 1, INFINITY, kVlmInvalidArgument}};
  for (const Case& c : cases) {
    EXPECT_EQ(TarnSetStandardModeSelfCorrectionGain(kKv, kKvProduct, c.r, c.g, c.b), c.result)
        << c.r;
  }
  SelfCorrectionTarget factory{};
  ASSERT_EQ(TarnGetStandardModeSelfCorrectionTargetFactory(kKt, kKtProduct, &factory), 0);
  EXPECT_EQ(factory.kind, 1);
  EXPECT_EQ(factory.r, 110.0);
  const SelfCorrectionTarget target{1, 0, 0.3, 0.31, 95.0};
  EXPECT_EQ(TarnSetSelfTargetIndex(kKt, kKtProduct, -1), 0);
  EXPECT_EQ(TarnSetSelfCorrectionTarget(kKt, kKtProduct, &target), 0);
  // Sent after the good target, which has to survive both this refusal and the null one.
  const SelfCorrectionTarget bad{1, 0, NAN, 0, 0};
  EXPECT_EQ(TarnSetSelfCorrectionTarget(kKt, kKtProduct, &bad), kVlmInvalidArgument);
  EXPECT_EQ(TarnSetSelfCorrectionTarget(kKt, kKtProduct, nullptr), kVlmInvalidArgument);
  // Everything checked from here on comes from the stored description and not from what the calls
  // left in memory.
  ASSERT_EQ(VlmDevicesReset(), 0);
  const auto kt = monitorState(kKt, kKtProduct).value();
  EXPECT_EQ(kt.selfCorrection.target.q, 0.31);
  EXPECT_EQ(kt.selfCorrection.target.r, 95.0);
  EXPECT_EQ(kt.selfCorrection.targetIndex, -1);
  EXPECT_EQ(monitorState(kKv, kKvProduct)->selfCorrection.gains,
            (std::array<double, 3>{0.95, 0.9, 0.85}));
  ASSERT_EQ(TarnGetStandardModeSelfCorrectionTargetFactory(kKt, kKtProduct, &factory), 0);
  EXPECT_EQ(factory.r, 110.0);  // the factory target never changes
}

TEST_F(TarnisTest, ShownPatchesAreWhatTheSensorMeasures) {
  // Empty while no patch is shown. The sensor substitutes read the monitor's white in that case.
  EXPECT_FALSE(vlm::devices::measuredPatch(kKv, kKvProduct));
  // The last four numbers of a patch are x, y, width and height on a screen of 2560 by 1440. The
  // second row fills it exactly; moved by one, 1 + 2560 = 2561 no longer fits.
  struct Case {
    ColorPatch patch;
    int32_t result;
  } cases[] = {
      {{{0.5, 0.25, 1.0}, 1, 0, 520, 360, 960, 480}, 0},
      {{{1, 1, 1}, 1, 0, 0, 0, 2560, 1440}, 0},
      {{{1, 1, 1}, 1, 0, 1, 0, 2560, 1440}, kVlmInvalidArgument},  // past the right edge
      {{{1, 1, 1}, 1, 0, -1, 0, 10, 10}, kVlmInvalidArgument},
      {{{1, 1, 1}, 1, 0, 0, 0, 0, 10}, kVlmInvalidArgument},
      {{{NAN, 1, 1}, 1, 0, 0, 0, 10, 10}, kVlmInvalidArgument},
  };
  for (const Case& c : cases) {
    // Takes away the patch of the row before. Without it a refused row would still find that one,
    // and the has_value check would fail.
    VlmDevicesReset();
    EXPECT_EQ(TarnShowColorPatch(kKv, kKvProduct, &c.patch), c.result) << c.patch.x;
    const auto measured = vlm::devices::measuredPatch(kKv, kKvProduct);
    ASSERT_EQ(measured.has_value(), c.result == 0);
    if (!measured) continue;
    const auto m = monitorState(kKv, kKvProduct).value();
    // Computed from the monitor's present state, so the expectation follows its gains and black
    // and needs no fixed number.
    const auto expected =
        vlm::devices::emitted(m, {c.patch.channel[0], c.patch.channel[1], c.patch.channel[2]});
    EXPECT_DOUBLE_EQ(measured->xyz.Y, expected.Y);
    EXPECT_EQ(m.patch->width, c.patch.width);
    EXPECT_FALSE(m.patch->fixed);
  }
  EXPECT_EQ(TarnHideColorPatch(kKv, kKvProduct), 0);
  EXPECT_FALSE(vlm::devices::measuredPatch(kKv, kKvProduct));
  const FixedColorPatch fixed{{1, 1, 1}, 5};
  // A fixed patch carries no position of its own. It gets the place under the monitor's sensor,
  // whose width of 200 is also what TarnGetSensorMeasurementRect reports for this monitor.
  EXPECT_EQ(TarnShowColorPatchFixed(kKt, kKtProduct, &fixed), 0);
  const auto kt = monitorState(kKt, kKtProduct).value();
  ASSERT_TRUE(kt.patch);
  EXPECT_TRUE(kt.patch->fixed);
  EXPECT_EQ(kt.patch->kind, 5);
  EXPECT_EQ(kt.patch->width, 200);  // under the sensor
  EXPECT_NEAR(vlm::devices::measuredPatch(kKt, kKtProduct)->xyz.Y, 110.0, 1e-9);
  EXPECT_EQ(TarnSave(kKt, kKtProduct, 0), 0);
  EXPECT_EQ(monitorState(kKt, kKtProduct)->saveFlag, 0);
}

TEST_F(TarnisTest, GeometryOfScreenAndSensor) {
  uint32_t width = 0, height = 0, x = 0, y = 0;
  ASSERT_EQ(TarnGetNativeResolution(kKv, kKvProduct, &width, &height), 0);
  EXPECT_EQ(width, 2560u);
  EXPECT_EQ(height, 1440u);
  // This monitor reports its sensor as a point and the other as a rectangle; each refuses the
  // other form. The x of 2380 is 180 from the right edge, since 2560 − 180 = 2380, the same
  // distance as y from the top.
  ASSERT_EQ(TarnGetSensorMeasurementPosition(kKv, kKvProduct, &x, &y, 1), 0);
  EXPECT_EQ(x, 2380u);
  EXPECT_EQ(y, 180u);
  uint16_t rx = 0, ry = 0, rw = 0, rh = 0;
  ASSERT_EQ(TarnGetSensorMeasurementRect(kKt, kKtProduct, &rx, &ry, &rw, &rh), 0);
  EXPECT_EQ(rx, 40);
  EXPECT_EQ(rw, 200);
  uint32_t usage = 0;
  ASSERT_EQ(TarnGetUsageTime(kKv, kKvProduct, &usage), 0);
  EXPECT_EQ(usage, 1234u);
}

TEST_F(TarnisTest, ProfileDataFollowsTheLayoutAndTheGains) {
  // Green and blue are lowered so that the present white differs from the native one; the checks
  // on primaries[6] and the luminance depend on that difference.
  ASSERT_EQ(TarnSetGain(kKv, kKvProduct, 900, 1), 0);
  ASSERT_EQ(TarnSetGain(kKv, kKvProduct, 800, 2), 0);
  // Sixteen bytes more than the call may fill, all holding a marker, so a write past the end would
  // change the first of them.
  std::vector<uint8_t> buffer(kTarnProfileDataSize + 16, 0xAB);
  ASSERT_GE(TarnProfGetData(kKv, kKvProduct, buffer.data()), 0);
  EXPECT_EQ(buffer[kTarnProfileDataSize], 0xAB);  // nothing past the 6896 bytes
  // The two headers each state the size, and the copy into the struct is right only while they
  // agree.
  static_assert(kTarnProfileDataSize == kVlmProfileDataSize);
  VlmProfileData data;
  std::memcpy(&data, buffer.data(), sizeof data);
  EXPECT_EQ(std::memcmp(buffer.data(), "VMPD", 4), 0);
  uint32_t version = 0, entries = 0;
  // Taken from the raw bytes at fixed offsets and not through the struct, so the layout itself is
  // tested.
  std::memcpy(&version, buffer.data() + 4, 4);
  std::memcpy(&entries, buffer.data() + 8, 4);
  EXPECT_EQ(version, 1u);
  EXPECT_EQ(entries, 1024u);
  for (size_t i = 12; i < 16; ++i)
    EXPECT_EQ(buffer[i], 0) << i;
  // The gap between the last double, which ends at 96, and the first curve. ASSERT stops at the
  // first wrong byte, so a shifted block gives one message instead of up to 656.
  for (size_t i = 96; i < 752; ++i)
    ASSERT_EQ(buffer[i], 0) << i;
  const auto white = vlm::devices::measuredWhite(kKv, kKvProduct).value();
  // Red, green and blue are the native primaries, which gains do not move. The last pair is the
  // white as it is measured now.
  const double expected[8] = {0.680, 0.315, 0.210, 0.715, 0.150, 0.055, white.xy.x, white.xy.y};
  for (int i = 0; i < 8; ++i)
    EXPECT_DOUBLE_EQ(data.primaries[i], expected[i]) << i;
  EXPECT_GT(data.primaries[6], 0.3127);  // the white of the gains, not the native one
  EXPECT_DOUBLE_EQ(data.luminance, white.xyz.Y);
  EXPECT_LT(data.luminance, 120.0);
  EXPECT_DOUBLE_EQ(data.blackLuminance, 0.12);
  for (const auto& curve : data.curves) {
    EXPECT_EQ(curve[0], 0);
    EXPECT_EQ(curve[1023], 65535);
    // Entries are whole numbers, so rounding may put one up to 0.5 away from the exact curve.
    EXPECT_NEAR(curve[512], 65535.0 * std::pow(512.0 / 1023.0, 2.2), 0.5);
  }
  EXPECT_EQ(TarnProfGetData(kKv, kKvProduct, nullptr), kVlmInvalidArgument);
}

TEST_F(TarnisTest, JournalListsInputsInCallOrder) {
  uint32_t gain = 0;
  char name[40];
  const ColorPatch patch{{0.5, 0.25, 1}, 1, 0, 520, 360, 960, 480};
  const SelfCorrectionTarget target{1, 0, 0.3, 0.31, 95};
  const int32_t flags[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  // The results are ignored from here on, since only the journal counts.
  TarnSetGain(kKv, kKvProduct, 1000, 0);
  TarnGetGain(kKv, kKvProduct, &gain, 2);
  TarnGetModeName(kKv, kKvProduct, 3, name, 40);
  TarnShowColorPatch(kKv, kKvProduct, &patch);
  TarnSetSelfCorrectionTarget(kKt, kKtProduct, &target);
  TarnSetStandardModeSelfCorrectionGain(kKv, kKvProduct, 1, 0.985, 0.5);
  TarnSetEnableSelfCalibrationMode(kKv, kKvProduct, flags, 16);
  TarnLockSelfCalibration(kKv, kKvProduct, 0, true);
  TarnSave(kKv, kKvProduct, 1);
  TarnSetGain("", "KV272W", 1, 0);
  // Only inputs are listed: TarnGetGain shows its channel but not the output. The zero after the
  // first integer of the patch and of the target is left out, numbers take their short form (1,
  // not 1.0), and the refused last call appears with its empty serial in quotes.
  EXPECT_STREQ(
      VlmDevicesJournal(),
      "TarnSetGain 12345678 KV272W 1000 0\n"
      "TarnGetGain 12345678 KV272W 2\n"
      "TarnGetModeName 12345678 KV272W 3 40\n"
      "TarnShowColorPatch 12345678 KV272W 0.5 0.25 1 1 520 360 960 480\n"
      "TarnSetSelfCorrectionTarget 23456789 KT271W 1 0.3 0.31 95\n"
      "TarnSetStandardModeSelfCorrectionGain 12345678 KV272W 1 0.985 0.5\n"
      "TarnSetEnableSelfCalibrationMode 12345678 KV272W 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1 16\n"
      "TarnLockSelfCalibration 12345678 KV272W 0 true\n"
      "TarnSave 12345678 KV272W 1\n"
      "TarnSetGain \"\" KV272W 1 0\n");
}

TEST_F(TarnisTest, AnInjectedFailureAnswersItsCodeAndDoesNothing) {
  // The second call of this name fails, whichever channel it is for; the calls before and after it
  // work as usual.
  VlmDevicesFailCall("TarnSetGain", -77, 2);
  VlmDevicesFailCall("TarnSupportedMode", 0, 1);
  // This call has no error codes, so the injected number is simply taken as its answer: 9 once,
  // then the real revision 3.
  VlmDevicesFailCall("TarnGetPanelRevision", 9, 1);
  EXPECT_EQ(TarnSetGain(kKv, kKvProduct, 100, 0), 0);
  EXPECT_EQ(TarnSetGain(kKv, kKvProduct, 200, 1), -77);
  EXPECT_EQ(TarnSetGain(kKv, kKvProduct, 300, 2), 0);
  // Green keeps its 1000 because the failed call did not reach the monitor, while the 100 and the
  // 300 around it did.
  EXPECT_EQ(monitorState(kKv, kKvProduct)->gains, (std::array<uint32_t, 3>{100, 1000, 300}));
  EXPECT_EQ(TarnSupportedMode(kKv, kKvProduct), 0);
  EXPECT_EQ(TarnSupportedMode(kKv, kKvProduct), 1);
  EXPECT_EQ(TarnGetPanelRevision(kKv, kKvProduct), 9);
  EXPECT_EQ(TarnGetPanelRevision(kKv, kKvProduct), 3);
  // Injection applies to unknown monitors too: the rule, not the monitor, answers.
  VlmDevicesFailCall("TarnGetUsageTime", 0, 1);
  uint32_t usage = 0;
  // Without the rule this monitor would give the unknown-monitor code. The injected 0 looks like
  // success, yet the output is not filled in.
  EXPECT_EQ(TarnGetUsageTime("x", "y", &usage), 0);
  EXPECT_EQ(usage, 0u);
}

}  // namespace
