// The sensor substitutes and the calibration engine on their own: handles, kinds, what a sensor
// measures on the monitor it hangs on (noise and result codes from the description), and the
// engine's answers outside a normal run.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/libBrevo2_x64.h"
#include "platform/libMorrow.h"
#include "platform/libQuint_x64.h"
#include "platform/libTarnis_x64.h"
#include "substitutes/devices/devices.h"
#include "substitutes/devices_fixture.h"

namespace {

using vlm::testing::DevicesFixture;

// Each sensor serves a purpose: A is plain with a HID handle, B hangs on the second monitor and
// refuses one correction, N is noisy, and W and F answer fixed codes. Sensors that name no monitor
// measure the first.
constexpr const char* kDevices = R"({"monitors":[
    {"serial":"1","product":"KV1","luminance":100,"blackLuminance":0.1},
    {"serial":"2","product":"KV2","luminance":200}],
  "sensors":[{"deviceId":"A","kind":25,"hid":true},
             {"deviceId":"B","kind":304,"monitor":{"serial":"2","product":"KV2"},
              "failCorrections":[{"product":"KV2","panelRevision":1}]},
             {"deviceId":"N","kind":25,"noise":0.01},
             {"deviceId":"W","kind":25,"measureResult":-2147483616},
             {"deviceId":"F","kind":25,"measureResult":-9}]})";

class SensorsTest : public DevicesFixture {
 protected:
  // This override hides the base version, so that has to be called first by hand; the load then
  // puts the description above in place.
  void SetUp() override {
    DevicesFixture::SetUp();
    ASSERT_EQ(VlmDevicesLoad(kDevices), 0) << VlmDevicesLoadError();
  }
  // An id that is not known gives 0, because MorrowGetHandleForID writes 0 when it finds no
  // sensor.
  static uint64_t handle(const char* id) {
    uint64_t h = 0;
    MorrowGetHandleForID(id, &h);
    return h;
  }
};

TEST_F(SensorsTest, HandlesKindsAndHid) {
  uint64_t h = 7;
  EXPECT_EQ(MorrowGetHandleForID("A", &h), 0);
  EXPECT_NE(h, 0u);
  // h still holds A's handle here, so the 0 expected next shows that a failed lookup clears it.
  EXPECT_EQ(MorrowGetHandleForID("nope", &h), kVlmUnknownSensor);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(MorrowGetHandleForID(nullptr, &h), kVlmUnknownSensor);
  EXPECT_EQ(MorrowGetHandleForID("A", nullptr), kVlmInvalidArgument);
  EXPECT_EQ(QntGetDeviceID(handle("A")), 25);
  EXPECT_EQ(QntGetDeviceID(handle("B")), 304);
  EXPECT_EQ(QntGetDeviceID(0), 0);
  EXPECT_EQ(QntGetDeviceID(~uint64_t{0}), 0);
  EXPECT_NE(QntGetHIDHandle(handle("A")), nullptr);
  EXPECT_EQ(QntGetHIDHandle(handle("B")), nullptr);
  EXPECT_EQ(QntGetHIDHandle(0), nullptr);
}

TEST_F(SensorsTest, CorrectionsFailWhereTheDescriptionSays) {
  const uint64_t b = handle("B");
  // The description refuses the pair KV2 and panel revision 1. Revision 2 or a null product does
  // not match that entry, so the calls below succeed.
  EXPECT_EQ(QntApplyEmissionCorrection(b, 0, "KV2", 1), kVlmCorrectionFailed);
  EXPECT_EQ(QntApplyPlainCorrectionForMonitor(b, "KV2", 1), kVlmCorrectionFailed);
  EXPECT_EQ(QntApplyEmissionCorrection(b, 0, "KV2", 2), 0);
  EXPECT_EQ(QntApplyPlainCorrectionForMonitor(b, nullptr, 1), 0);
  EXPECT_EQ(QntApplyEmissionCorrection(0, 0, "KV2", 2), kVlmUnknownSensor);
  EXPECT_EQ(QntApplyCorrelationCorrection(b, 0, 1, nullptr), 0);
  EXPECT_EQ(QntApplyCorrelationCorrectionWithRecalcLuminanceLevelCorrection(b, 0, nullptr),
            kVlmInvalidArgument);
  EXPECT_EQ(QntClear9PointsCorrelationCorrection(0), kVlmUnknownSensor);
}

TEST_F(SensorsTest, MeasuresWhatItsMonitorShows) {
  ColorRecord out{};
  // Nothing shown: the white of the monitor it hangs on (the first one unless named).
  ASSERT_EQ(QntMeasureXYZ(handle("A"), &out), 0);
  EXPECT_NEAR(out.luminance, 100.0, 1e-9);
  // The first three reserved values are X, Y and Z: Y equals the luminance, and x is X / (X + Y +
  // Z).
  EXPECT_EQ(out.reserved0[1], out.luminance);
  EXPECT_NEAR(out.x, 0.3127, 1e-9);
  EXPECT_NEAR(out.reserved0[0] / (out.reserved0[0] + out.reserved0[1] + out.reserved0[2]), out.x,
              1e-12);
  ColorRecord patch{};
  ASSERT_EQ(QntMeasureXYZWithPatch(handle("B"), &patch, &out), 0);
  EXPECT_NEAR(out.luminance, 200.0, 1e-9);

  // A shown patch is what it reads; black is the panel's black.
  const ColorPatch black{{0, 0, 0}, 1, 0, 0, 0, 10, 10};
  // Shown on the first monitor, where A, W and F all hang, so a reading by either of the first two
  // gives its black, 0.1, and no longer its white.
  ASSERT_EQ(TarnShowColorPatch("1", "KV1", &black), 0);
  ASSERT_EQ(QntMeasureXYZ(handle("A"), &out), 0);
  EXPECT_NEAR(out.luminance, 0.1, 1e-12);

  // The notice still measures; a failure leaves the record as it was.
  EXPECT_EQ(QntMeasureXYZ(handle("W"), &out), QNT_MEASURED_WITH_NOTICE);
  EXPECT_NEAR(out.luminance, 0.1, 1e-12);
  // A value that no reading here produces, so finding it afterwards proves that the failed call
  // wrote nothing.
  out.luminance = 42.0;
  EXPECT_EQ(QntMeasureXYZ(handle("F"), &out), -9);
  EXPECT_EQ(out.luminance, 42.0);
  EXPECT_EQ(QntMeasureXYZ(handle("A"), nullptr), kVlmInvalidArgument);
  EXPECT_EQ(QntMeasureXYZ(0, &out), kVlmUnknownSensor);
}

TEST_F(SensorsTest, NoiseIsSmallAndRepeatable) {
  auto readings = [] {
    std::vector<double> values;
    for (int i = 0; i < 20; ++i) {
      ColorRecord out{};
      // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda has to
      // return the list.
      EXPECT_EQ(QntMeasureXYZ(handle("N"), &out), 0);
      values.push_back(out.luminance);
    }
    return values;
  };
  const std::vector<double> first = readings();
  // Noise of 0.01 on a luminance of 100 may move a reading by 1.0 at most; the 1e-9 allows for
  // rounding.
  for (double v : first)
    EXPECT_NEAR(v, 100.0, 1.0 + 1e-9);
  EXPECT_NE(first[0], first[1]);
  ASSERT_EQ(VlmDevicesLoad(kDevices), 0);
  // Compared exactly and not within a tolerance: the sequence after a load has to give the very
  // same doubles.
  EXPECT_EQ(readings(), first) << "a load starts the same sequence again";
}

// This and the next callback answer 0 without showing a patch or filling in a reading. That is
// enough for the cases below, which end before a measurement or have to cope with an empty one.
int32_t noPatch(int32_t, const char*, const char*, uint64_t, const ColorRecord*, void*) {
  return 0;
}
int32_t noMeasure(uint64_t, const ColorRecord*, ColorRecord*, void*) {
  return 0;
}

TEST_F(SensorsTest, TheEngineOutsideANormalRun) {
  EXPECT_EQ(BrvExecuteCalibration(0), BRV_NO_CALIBRATOR);
  EXPECT_EQ(BrvCancelCalibration(12345), BRV_NO_CALIBRATOR);
  const BrvCalibrator c = BrvCreateStandardModeCalibrator("1", "KV1", handle("A"), false);
  // The calibrator and its sensor exist, but callbacks must be set before a run. The answer is the
  // same code as for a handle that is not known.
  EXPECT_EQ(BrvExecuteCalibration(c), BRV_NO_CALIBRATOR) << "no callbacks";
  double p = 0, q = 0, r = 0;
  EXPECT_EQ(BrvGetPQRResult(c, &p, &q, &r), BRV_NO_CALIBRATOR) << "no run yet";
  BrvSetBaseCallback(c, noPatch, noMeasure, nullptr, nullptr);
  // A cancel before the run ends it before its first patch.
  VlmDevicesClearJournal();
  EXPECT_EQ(BrvCancelCalibration(c), 0);
  EXPECT_EQ(BrvExecuteCalibration(c), BRV_CANCELLED);
  // The journal was cleared before the cancel, so this single line also shows that the cancel is
  // not listed and that no patch or measurement followed the start.
  EXPECT_EQ(vlm::devices::journal(), std::vector<std::string>{"BrvExecuteCalibration 1 KV1"});
  BrvReleaseCalibrator(c);
  EXPECT_EQ(BrvCancelCalibration(c), BRV_NO_CALIBRATOR);
  BrvReleaseCalibrator(c);  // twice is harmless

  // Without a sensor the run cannot start; measurements of nothing fit no gains.
  const BrvCalibrator none = BrvCreateStandardModeCalibrator("1", "KV1", 0, false);
  BrvSetBaseCallback(none, noPatch, noMeasure, nullptr, nullptr);
  EXPECT_EQ(BrvExecuteCalibration(none), BRV_SENSOR_SET_UP);
  BrvReleaseCalibrator(none);
  const BrvCalibrator blind = BrvCreateStandardModeCalibrator("1", "KV1", handle("A"), false);
  BrvSetBaseCallback(blind, noPatch, noMeasure, nullptr, nullptr);
  EXPECT_EQ(BrvExecuteCalibration(blind), BRV_CONNECTION_LOST);
  // The run got as far as asking for measurements but found nothing usable, and all three gains
  // stand at 1000 afterwards.
  EXPECT_EQ(vlm::devices::monitorState("1", "KV1")->gains,
            (std::array<uint32_t, 3>{1000, 1000, 1000}));
  BrvReleaseCalibrator(blind);
}

}  // namespace
