// Refresh calibration. The engine blocks StartRefresh's thread while it calls back; CancelRefresh
// arrives on another host thread, so the running calibrator is reached only under one mutex and
// is released (with its delegate) only after it has left that slot. Two outcomes that would
// otherwise leave the user interface waiting for an event that never comes are reported: a
// sensor correction that fails before the run (as "RefreshSensorSetError") and a "KT" target
// that cannot be set after it (as "RefreshMonitorError").
#include "calibration/refresh.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <mutex>

#include "bridge/logging.h"
#include "calibration/events.h"
#include "platform/libMorrow.h"
#include "platform/libQuintFix_x64.h"
#include "platform/libQuint_x64.h"
#include "platform/system.h"

namespace vlm {

namespace {

// Answered for a null context and also for a null patch or output pointer. The cast keeps the bit
// pattern, so as a signed result it is negative: 0x80000000 reads as -2147483648.
constexpr int32_t kNoContext = static_cast<int32_t>(0x80000000);
constexpr int32_t kNoSwingSensor = static_cast<int32_t>(0x80000009);
constexpr uint32_t kSettleMilliseconds = 500;
constexpr int32_t kMeasureWithPatchKind = 304;
constexpr int32_t kSpecialModeFlavor = 2;

// The running refresh: claimed for the whole command so a second one is refused, and the
// calibrator a cancel reaches, set just before the engine runs.
struct ActiveRefresh {
  // Guards both fields below. It is never held across the engine run, or a cancel would have to
  // wait for the very run it wants to end.
  std::mutex mutex;
  // Stays true until startRefresh returns, so it outlasts the calibrator slot: after a cancel or a
  // finished run a new refresh is still refused until the old one has been released.
  bool claimed = false;
  // Not owned: it points at a local of startRefresh, so it has to be null again before that
  // function unwinds.
  MCHStandardModeCalibrator* calibrator = nullptr;
};

// Allocated once and never destroyed, so a host thread still calling in during process exit does
// not meet a destroyed mutex.
ActiveRefresh& active() {
  static ActiveRefresh* a = new ActiveRefresh;
  return *a;
}

// Holds the claim for one StartRefresh and clears the calibrator slot on every way out; the run
// clears the slot itself as soon as the engine returns, before the calibrator is released.
class RefreshClaim {
 public:
  RefreshClaim() {
    std::lock_guard lock(active().mutex);
    // Test and set happen under one lock, so of two simultaneous starts exactly one gets the
    // claim. For the loser the assignment below changes nothing, as the flag is already true.
    held_ = !active().claimed;
    active().claimed = true;
  }
  ~RefreshClaim() {
    // A refused claim must leave the state alone: it belongs to the refresh still running, and
    // clearing it would let a third start in and hide the calibrator from a cancel.
    if (!held_) return;
    std::lock_guard lock(active().mutex);
    active().claimed = false;
    active().calibrator = nullptr;
  }
  RefreshClaim(const RefreshClaim&) = delete;
  RefreshClaim& operator=(const RefreshClaim&) = delete;
  bool held() const { return held_; }
  void setCalibrator(MCHStandardModeCalibrator* calibrator) {
    std::lock_guard lock(active().mutex);
    active().calibrator = calibrator;
  }

 private:
  bool held_ = false;
};

// The save flag: 0 while the monitor is in one of its special modes, else 1.
uint8_t saveFlag(const char* serial, const char* product) {
  // The flavor decides where the monitor supports modes, the fine contrast (28 to 30 inclusive)
  // elsewhere. A getter that fails with a negative code counts as not special, so the flag is then
  // 1.
  if (TarnSupportedMode(serial, product)) {
    int32_t flavor = 0;
    return TarnGetFlavor(serial, product, &flavor) >= 0 && flavor == kSpecialModeFlavor ? 0 : 1;
  }
  uint32_t fineContrast = 0;
  const bool special = TarnGetFineContrast(serial, product, &fineContrast) >= 0 &&
                       fineContrast >= 28 && fineContrast <= 30;
  return special ? 0 : 1;
}

// The cast is valid only because startRefresh registers the context as an MCHCalibratorDelegate
// pointer. Registering a pointer of a derived type instead would not be guaranteed to convert back
// correctly.
MCHCalibratorDelegate* delegateOf(void* context) {
  return static_cast<MCHCalibratorDelegate*>(context);
}

// Takes bits 16 to 23: 0x00050012 gives 5. The mask also drops the sign bits that the shift brings
// in, so 0x80010001 gives 1.
int32_t kindOf(int32_t code) {
  return (code >> 16) & 0xFF;
}

// The engine's results and their events; any other result is a monitor error.
struct EngineOutcome {
  int32_t code;
  const char* event;
};

constexpr EngineOutcome kOutcomes[] = {
    {BRV_SENSOR_SET_UP, "RefreshSensorSetError"},
    {BRV_CANCELLED, "RefreshCancelComplete"},
    {BRV_CONNECTION_LOST, "RefreshConnectError"},
    {BRV_MONITOR_ERROR, "RefreshMonitorError"},
};

// The event of a run that ended with code (not 0).
void reportEngineResult(int32_t code) {
  // The first matching row wins. The log shows the code as signed decimal while the event carries
  // hexadecimal: the monitor error is logged as -2147418111 and sent as "80010001". A cancel is
  // the exception and sends "Done" in place of its code.
  for (const EngineOutcome& o : kOutcomes) {
    if (o.code != code) continue;
    VLM_LOG_INFO("EVENT  - %s -  RET:%d", o.event, code);
    sendEvent(o.event, code == BRV_CANCELLED ? "Done" : hexCode(static_cast<uint32_t>(code)));
    return;
  }
  VLM_LOG_INFO("EVENT  - other Error -  RET:%d", code);
  sendEvent("RefreshMonitorError", hexCode(static_cast<uint32_t>(code)));
}

}  // namespace

// ---- Delegates ----

MCHCalibratorDelegate::~MCHCalibratorDelegate() = default;

int32_t MCHCalibratorDelegate::onProgress(int32_t, int32_t, int32_t) {
  return 1;
}
// startRefresh asks this before the run and leaves both precision callbacks unregistered on false.
// A delegate that overrides the kind methods must therefore override this one too, or they are not
// reached.
bool MCHCalibratorDelegate::wantsPrecisionCheck() {
  return false;
}
int32_t MCHCalibratorDelegate::onPrecisionKind1(int32_t, ColorRecord) {
  return 0;
}
int32_t MCHCalibratorDelegate::onPrecisionKind2(int32_t, ColorRecord) {
  return 0;
}
int32_t MCHCalibratorDelegate::onPrecisionKind3(int32_t, ColorRecord) {
  return 0;
}
int32_t MCHCalibratorDelegate::onPrecisionKind4(int32_t, ColorRecord) {
  return 0;
}
int32_t MCHCalibratorDelegate::onPrecisionKind5To7(int32_t, ColorRecord) {
  return 0;
}
int32_t MCHCalibratorDelegate::onPrecisionKind8(int32_t, ColorRecord) {
  return 0;
}
// Unlike the precision defaults this one answers an error, so a delegate without swing sensor
// support does not appear to have applied a correction.
int32_t MCHCalibratorDelegate::onSwingSensor(uint64_t, int32_t, const ColorRecord*) {
  return kNoSwingSensor;
}

PatchRectangle patchRectangle(uint32_t width, uint32_t height, bool hidSensor,
                              const std::optional<PatchRectangle>& measurementRect,
                              uint32_t positionX, uint32_t positionY) {
  // The patch size follows the shorter side, so the patch also fits a monitor in portrait
  // orientation.
  const uint32_t shorter = std::min(width, height);
  if (!hidSensor) {
    // On 3840 x 2160 the side is 1080 and the square starts at (1380, 540). A resolution of 0 x 0
    // gives an empty rectangle at the origin.
    const uint32_t side = shorter / 2;
    return {(width - side) / 2, (height - side) / 2, side, side};
  }
  if (measurementRect) return *measurementRect;
  const uint32_t bandWidth = width / 2;
  // Adding 0.5 before the truncating cast rounds to the nearest pixel: 2160 / 2.5 gives 864, and
  // 1199 / 2.5 = 479.6 gives 480.
  const auto bandHeight = static_cast<uint32_t>(shorter / 2.5 + 0.5);
  PatchRectangle r;
  // Comparing before subtracting keeps the unsigned difference from wrapping near the left or top
  // edge. On 3840 x 2160 with the sensor at (1920, 0), x is 1920 - 960 = 960 and y stays 0.
  r.x = positionX > bandWidth / 2 ? positionX - bandWidth / 2 : 0;
  r.y = positionY > bandHeight / 2 ? positionY - bandHeight / 2 : 0;
  // The part past the right edge is cut off and the band is not moved back. With the sensor at x =
  // 3600 on a width of 3840, the band starts at 2640 and keeps 1200 of its 1920 pixels.
  r.width = r.x + bandWidth > width ? width - r.x : bandWidth;
  r.height = r.y + bandHeight > height ? height - r.y : bandHeight;
  return r;
}

int32_t MCHDefaultCalibratorDelegate::showColorPatch(const std::string& serial,
                                                     const std::string& product, uint64_t sensor,
                                                     ColorRecord patch) {
  const char* s = serial.c_str();
  const char* p = product.c_str();
  // Only the first patch of a sequence saves. hideColorPatch clears the flag, so the next patch
  // shown after a hide saves again.
  if (!patchStateSaved_) {
    TarnSave(s, p, saveFlag(s, p));
    patchStateSaved_ = true;
  }
  int32_t result = 0;
  // The fixed patch needs both a monitor that supports it and a sensor with a HID handle. It takes
  // no rectangle, so the resolution and position queries are made only in the other branch.
  if (TarnSupportedColorPatchFixed(s, p) && QntGetHIDHandle(sensor) != nullptr) {
    const FixedColorPatch fixed{{patch.channel[0], patch.channel[1], patch.channel[2]}, 5};
    result = TarnShowColorPatchFixed(s, p, &fixed);
  } else {
    uint32_t width = 0, height = 0;
    if (TarnGetNativeResolution(s, p, &width, &height) != 0) width = height = 0;
    const bool hid = QntGetHIDHandle(sensor) != nullptr;
    std::optional<PatchRectangle> rect;
    uint32_t px = 0, py = 0;
    if (hid) {
      uint16_t x = 0, y = 0, w = 0, h = 0;
      // A negative answer means the monitor gives no rectangle. The sensor position is then asked
      // for instead, and patchRectangle builds its band around it because rect stays empty.
      if (TarnGetSensorMeasurementRect(s, p, &x, &y, &w, &h) >= 0) {
        rect = PatchRectangle{x, y, w, h};
      } else {
        TarnGetSensorMeasurementPosition(s, p, &px, &py, 1);
      }
    }
    const PatchRectangle r = patchRectangle(width, height, hid, rect, px, py);
    ColorPatch shown{{patch.channel[0], patch.channel[1], patch.channel[2]},
                     1,
                     0,
                     static_cast<int32_t>(r.x),
                     static_cast<int32_t>(r.y),
                     static_cast<int32_t>(r.width),
                     static_cast<int32_t>(r.height)};
    result = TarnShowColorPatch(s, p, &shown);
  }
  // The engine sees one code for whatever negative result the monitor library gave. Returning
  // before the pause means a failed patch does not cost the settling time.
  if (result < 0) return BRV_MONITOR_ERROR;
  // The display needs time to reach the new colour. Without the wait, a measurement taken straight
  // after this returns could still read the previous patch.
  sys::pause(kSettleMilliseconds);
  return result;
}

int32_t MCHDefaultCalibratorDelegate::hideColorPatch(const std::string& serial,
                                                     const std::string& product, uint64_t) {
  const char* s = serial.c_str();
  const char* p = product.c_str();
  TarnSave(s, p, saveFlag(s, p));
  patchStateSaved_ = false;
  const int32_t result = TarnHideColorPatch(s, p);
  return result < 0 ? BRV_MONITOR_ERROR : result;
}

int32_t MCHDefaultCalibratorDelegate::measure(uint64_t sensor, ColorRecord patch,
                                              ColorRecord& measurement) {
  const int32_t result = QntGetDeviceID(sensor) == kMeasureWithPatchKind
                             ? QntMeasureXYZWithPatch(sensor, &patch, &measurement)
                             : QntMeasureXYZ(sensor, &measurement);
  // The notice code passes through unchanged, even if negative, because the measurement was taken.
  // Other negative results become a lost connection, which the interface gets as
  // "RefreshConnectError" if the engine ends the run with it.
  if (result >= 0 || result == QNT_MEASURED_WITH_NOTICE) return result;
  return BRV_CONNECTION_LOST;
}

int32_t MCHDefaultCalibratorDelegate::onSwingSensor(uint64_t sensor, int32_t flag,
                                                    const ColorRecord* record) {
  int32_t result = 0;
  if (record) {
    // The library gets a copy, so the engine's own record cannot change through this call.
    const ColorRecord copy = *record;
    result = QntApplyCorrelationCorrectionWithRecalcLuminanceLevelCorrection(
        sensor, correlationIndex_, &copy);
  } else {
    result = QntApplyCorrelationCorrection(sensor, correlationIndex_, flag, nullptr);
  }
  // The clear is skipped after a failed correction, so that failure is what gets reported. When
  // the clear does run, its result replaces the earlier one.
  if (result >= 0 && flag == 0) result = QntClear9PointsCorrelationCorrection(sensor);
  return result < 0 ? BRV_CONNECTION_LOST : result;
}

namespace bridge {

int32_t VlmRefresh::onProgress(int32_t percent, int32_t, int32_t) {
  VLM_LOG_INFO("START  onProgress - %d", percent);
  // A percent of zero or below is logged but not sent, and the engine gets the same answer as for
  // a sent one.
  if (percent <= 0) return 1;
  // The interface's buffer holds three digits.
  const std::string text = std::to_string(percent).substr(0, 3);
  VLM_LOG_INFO("EVENT  - RefreshProgress - ");
  sendEvent("RefreshProgress", text);
  return 1;
}

}  // namespace bridge

// ---- Calibrators ----

MCHCalibratorBase::~MCHCalibratorBase() {
  // Runs after the derived class has already destroyed its delegate, so the callbacks' context is
  // gone by now. The engine run must have returned before a calibrator is destroyed.
  BrvReleaseCalibrator(handle_);
}

// The engine handle is created in the base, before any delegate exists. Callbacks can therefore be
// registered only after setDelegate has supplied the object that serves as their context.
MCHStandardModeCalibrator::MCHStandardModeCalibrator(const std::string& serial,
                                                     const std::string& product, uint64_t sensor,
                                                     bool flag)
    : MCHCalibratorBase(
          BrvCreateStandardModeCalibrator(serial.c_str(), product.c_str(), sensor, flag)) {}

// ---- Engine callbacks ----

int32_t patchCallback(int32_t show, const char* serial, const char* product, uint64_t sensor,
                      const ColorRecord* patch, void* context) {
  if (!context) return kNoContext;
  const std::string s = serial ? serial : "";
  const std::string p = product ? product : "";
  // Hiding comes before the patch check because it needs no colour: a null patch is an error only
  // when one is to be shown.
  if (show == 0) return delegateOf(context)->hideColorPatch(s, p, sensor);
  if (!patch) return kNoContext;
  return delegateOf(context)->showColorPatch(s, p, sensor, *patch);
}

int32_t measureCallback(uint64_t sensor, const ColorRecord* patch, ColorRecord* out,
                        void* context) {
  // All three pointers are checked here because the delegate takes the patch by value and the
  // output by reference, and neither can express null.
  if (!context || !patch || !out) return kNoContext;
  return delegateOf(context)->measure(sensor, *patch, *out);
}

int32_t progressCallback(int32_t percent, int32_t step, int32_t steps, void* context) {
  if (!context) return 0;
  return delegateOf(context)->onProgress(percent, step, steps);
}

int32_t swingSensorCallback(uint64_t sensor, int32_t flag, const ColorRecord* record,
                            void* context) {
  if (!context) return kNoContext;
  return delegateOf(context)->onSwingSensor(sensor, flag, record);
}

int32_t precisionCallbackA(int32_t code, const ColorRecord* record, double, void* context) {
  if (!context) return 0;
  // A missing record reaches the delegate as a value-initialised one, so the kind methods need no
  // null check.
  const ColorRecord copy = record ? *record : ColorRecord{};
  // Callbacks A and B handle separate sets of kinds, and each answers 0 for the other's. The full
  // code is passed on, so 0x00030005 arrives at onPrecisionKind3 unchanged.
  switch (kindOf(code)) {
    case 1:
      return delegateOf(context)->onPrecisionKind1(code, copy);
    case 3:
      return delegateOf(context)->onPrecisionKind3(code, copy);
    default:
      return 0;
  }
}

int32_t precisionCallbackB(int32_t code, const ColorRecord* record, double, void* context) {
  if (!context) return 0;
  const ColorRecord copy = record ? *record : ColorRecord{};
  switch (kindOf(code)) {
    case 2:
      return delegateOf(context)->onPrecisionKind2(code, copy);
    case 4:
      return delegateOf(context)->onPrecisionKind4(code, copy);
    case 5:
    case 6:
    case 7:
      return delegateOf(context)->onPrecisionKind5To7(code, copy);
    case 8:
      // Kind 8 gets only the low 16 bits, without the kind: 0x00080012 arrives as 0x12. The other
      // kinds receive the whole code.
      return delegateOf(context)->onPrecisionKind8(code & 0xFFFF, copy);
    default:
      return 0;
  }
}

// ---- Operations ----

void startRefresh(const MonitorId& monitor, const std::string& deviceId, bool isSwing) {
  const std::string& serial = monitor.serial;
  const std::string& product = monitor.product;
  VLM_LOG_INFO("START  StartRefresh");
  // Declared before the calibrator and so destroyed after it: a new refresh cannot start until the
  // engine's calibrator has been released.
  RefreshClaim claim;
  if (!claim.held()) {
    // Never two engines on one process's monitors; the running refresh goes on untouched.
    VLM_LOG_INFO("EVENT  - RefreshMonitorError - a refresh is running -  RET:%d",
                 BRV_MONITOR_ERROR);
    sendEvent("RefreshMonitorError", hexCode(static_cast<uint32_t>(BRV_MONITOR_ERROR)));
    return;
  }
  uint64_t sensor = 0;
  MorrowGetHandleForID(deviceId.c_str(), &sensor);
  // Serves twice: as the flag the calibrator is created with, and after a successful run to decide
  // whether the measured target is written to the monitor.
  const bool kt = product.find("KT") != std::string::npos;
  MCHStandardModeCalibrator calibrator(serial, product, sensor, kt);

  const char* s = serial.c_str();
  const char* p = product.c_str();
  const uint16_t revision = TarnGetPanelRevision(s, p);
  const int32_t kind = QntGetDeviceID(sensor);
  // A failure before or after the run is reported, or the interface would wait for an event.
  auto failed = [](const char* call, int32_t code, int32_t reported) {
    // The log names the failing call and its own code, while the event carries the substitute
    // code, which is one that kOutcomes maps to an event.
    VLM_LOG_ERROR("%s   Error - %d", call, code);
    reportEngineResult(reported);
  };
  // A swing monitor, or a sensor kind from 26 to 99, takes the plain correction; the rest take the
  // emission correction. Any result other than 0, positive ones included, ends the refresh before
  // the engine is set up.
  if (isSwing || (kind >= 26 && kind <= 99)) {
    if (const int32_t code = QntApplyPlainCorrectionForMonitor(sensor, p, revision)) {
      return failed("QntApplyPlainCorrection", code, BRV_SENSOR_SET_UP);
    }
  } else if (const int32_t code = QntApplyEmissionCorrection(sensor, 0, p, revision)) {
    return failed("QntApplyEmissionCorrection", code, BRV_SENSOR_SET_UP);
  }

  calibrator.setDelegate(std::make_unique<bridge::VlmRefresh>());
  // The engine keeps this raw pointer as the callbacks' context. Calling setDelegate again before
  // the run ends would destroy the object the callbacks still use.
  MCHCalibratorDelegate* delegate = calibrator.delegate();
  const BrvCalibrator handle = calibrator.handle();
  BrvSetBaseCallback(handle, patchCallback, measureCallback, progressCallback, delegate);
  BrvSetSwingSensorCallback(handle, swingSensorCallback, delegate);
  if (delegate->wantsPrecisionCheck()) {
    BrvSetCheckPrecisionCallback(handle, precisionCallbackA, precisionCallbackB, delegate);
  }

  // From here a cancel can reach the run, so this comes after the callbacks are registered and
  // directly before the engine starts.
  claim.setCalibrator(&calibrator);
  // Blocks until the run ends, with the patch, measure and progress callbacks arriving meanwhile.
  // A cancelled run returns here as well, and its code becomes "RefreshCancelComplete" below.
  const int32_t code = BrvExecuteCalibration(handle);
  // The run is over: a cancel from now on finds none, and cannot reach the calibrator while it
  // is released below.
  claim.setCalibrator(nullptr);
  if (code != 0) {
    reportEngineResult(code);
    return;
  }
  if (kt) {
    SelfCorrectionTarget target{1, 0, 0.0, 0.0, 0.0};
    // Fills p, q and r from the finished run, so it needs the handle while the calibrator is still
    // alive. The index is then set to -1 before the target is written, the same order resetRefresh
    // uses.
    if (const int32_t result = BrvGetPQRResult(handle, &target.p, &target.q, &target.r)) {
      return failed("getPQRResult", result, BRV_MONITOR_ERROR);
    }
    if (const int32_t result = TarnSetSelfTargetIndex(s, p, -1)) {
      return failed("TarnSetSelfTargetIndex", result, BRV_MONITOR_ERROR);
    }
    if (const int32_t result = TarnSetSelfCorrectionTarget(s, p, &target)) {
      return failed("TarnSetSelfCorrectionTarget", result, BRV_MONITOR_ERROR);
    }
  }
  VLM_LOG_INFO("EVENT  - RefreshComplete - ");
  sendEvent("RefreshComplete", "Done");
}

bool cancelRefresh() {
  VLM_LOG_INFO("START  CancelRefresh");
  // Held during the engine's cancel call as well. startRefresh needs this mutex to clear the slot,
  // so it cannot go on to release the calibrator while the call is using it.
  std::lock_guard lock(active().mutex);
  if (!active().calibrator) {
    VLM_LOG_INFO("_RefreshCal is NULL!");
    return false;
  }
  BrvCancelCalibration(active().calibrator->handle());
  // A second cancel finds the slot empty and answers false, although the engine may still be
  // winding down. The claim is left set, and startRefresh gives it up when it returns.
  active().calibrator = nullptr;
  return true;
}

void resetRefresh(const MonitorId& monitor) {
  VLM_LOG_INFO("START  ResetRefresh");
  const char* s = monitor.serial.c_str();
  const char* p = monitor.product.c_str();
  auto fail = [](const char* step, int32_t code) {
    VLM_LOG_INFO("EVENT  - ResetRefreshError - %s - %d", step, code);
    sendEvent("ResetRefreshError", hexCode(static_cast<uint32_t>(code)));
  };
  // A monitor without the feature counts as success and goes on to the next step. The reset stops
  // at the first reported failure, and steps already done are not undone.
  const int32_t chroma =
      TarnSupportedSystemChromaticity(s, p) ? TarnRollbackSystemChromaticity(s, p, 0) : 0;
  if (chroma != 0) return fail("chromaErr", chroma);
  if (TarnSupportedMaxCandela(s, p)) TarnRollbackMaxCandela(s, p);
  if (TarnSupportedStandardModeSelfCorrectionTargetFactory(s, p)) {
    SelfCorrectionTarget target{};
    if (const int32_t code = TarnGetStandardModeSelfCorrectionTargetFactory(s, p, &target)) {
      return fail("selfcorrErr - get", code);
    }
    if (const int32_t code = TarnSetSelfTargetIndex(s, p, -1)) {
      return fail("selfcorrErr - setIndex", code);
    }
    if (const int32_t code = TarnSetSelfCorrectionTarget(s, p, &target)) {
      return fail("selfcorrErr - set", code);
    }
  }
  VLM_LOG_INFO("EVENT  - ResetRefreshComplete");
  sendEvent("ResetRefreshComplete", "Done");
}

bool checkCorrection(const MonitorId& monitor, const std::string& sensorId) {
  // atoi's reading, held inside the signed 32-bit range instead of overflowing.
  const long long number = std::strtoll(sensorId.c_str(), nullptr, 10);
  // strtoll stops at the first character that is not a digit, so "26abc" gives 26 and "abc" gives
  // 0. A value past the range is clamped: "3000000000" becomes 2147483647.
  const auto kind = static_cast<int32_t>(std::clamp<long long>(number, INT32_MIN, INT32_MAX));
  const char* product = monitor.product.c_str();
  const uint16_t revision = TarnGetPanelRevision(monitor.serial.c_str(), product);
  return QntEmissionCorrectorExists(kind, 0, product, revision) != 0;
}

// ---- Commands ----

namespace bridge {

void StartRefresh::handleGet(BridgeResult& result, const BridgeRequest& request) {
  const Value& params = request.params;
  // Runs the whole refresh on the calling thread, so the null reply comes only after the outcome
  // event has been sent.
  startRefresh(monitorFromParams(params), params.get("DeviceID").asText(),
               params.get("isSwing").asFlag(false));
  result.value = Value();
}

void CancelRefresh::handleGet(BridgeResult& result, const BridgeRequest&) {
  // True means only that the cancel was handed to the engine. The end of the run is announced
  // separately, from the thread that is inside startRefresh.
  result.value = cancelRefresh();
}

void ResetRefresh::handleGet(BridgeResult& result, const BridgeRequest& request) {
  resetRefresh(monitorFromParams(request.params));
  result.value = Value();
}

void CheckCorrection::handleGet(BridgeResult& result, const BridgeRequest& request) {
  const Value& params = request.params;
  result.value = checkCorrection(monitorFromParams(params), params.get("SensorID").asText());
}

}  // namespace bridge

}  // namespace vlm
