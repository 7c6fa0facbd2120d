// Refresh calibration: the calibration engine runs the measurement sequence of a monitor and
// calls back into the delegate, which shows the patches on the monitor, measures them with the
// sensor and reports progress as events. Also the reset of refreshes and the check for a
// sensor's emission correction data.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "bridge/framework.h"
#include "monitor/monitor_id.h"
#include "platform/color_record.h"
#include "platform/libBrevo2_x64.h"
#include "platform/libTarnis_x64.h"

namespace vlm {

// The engine's callbacks, in the slot order the engine's delegates have.
class MCHCalibratorDelegate {
 public:
  virtual ~MCHCalibratorDelegate();
  virtual int32_t showColorPatch(const std::string& serial, const std::string& product,
                                 uint64_t sensor, ColorRecord patch) = 0;
  virtual int32_t hideColorPatch(const std::string& serial, const std::string& product,
                                 uint64_t sensor) = 0;
  virtual int32_t measure(uint64_t sensor, ColorRecord patch, ColorRecord& measurement) = 0;
  // Answers 1.
  virtual int32_t onProgress(int32_t percent, int32_t step, int32_t steps);
  // Whether the precision callbacks are registered; false.
  virtual bool wantsPrecisionCheck();
  // Each answers 0.
  virtual int32_t onPrecisionKind1(int32_t code, ColorRecord record);
  virtual int32_t onPrecisionKind2(int32_t code, ColorRecord record);
  virtual int32_t onPrecisionKind3(int32_t code, ColorRecord record);
  virtual int32_t onPrecisionKind4(int32_t code, ColorRecord record);
  virtual int32_t onPrecisionKind5To7(int32_t code, ColorRecord record);
  virtual int32_t onPrecisionKind8(int32_t lowBits, ColorRecord record);
  // Answers 0x80000009.
  virtual int32_t onSwingSensor(uint64_t sensor, int32_t flag, const ColorRecord* record);
};

// The device work of a refresh: patches on the monitor (saving its state first), measurements
// and the swing sensor's correlation with the sensor.
class MCHDefaultCalibratorDelegate : public MCHCalibratorDelegate {
 public:
  // Saves the monitor's state before the first patch, shows the patch (fixed under a HID sensor
  // where the monitor can, else in patchRectangle's place), settles 500 ms. The show's result,
  // or 0x80010001 when it is negative.
  int32_t showColorPatch(const std::string& serial, const std::string& product, uint64_t sensor,
                         ColorRecord patch) override;
  // Saves, hides; the hide's result, or 0x80010001 when it is negative.
  int32_t hideColorPatch(const std::string& serial, const std::string& product,
                         uint64_t sensor) override;
  // Kind 304 measures with the patch. The result, or 0x80010002 for a failure.
  int32_t measure(uint64_t sensor, ColorRecord patch, ColorRecord& measurement) override;
  // The correlation correction (with the record, or plain), then for flag 0 the clear of the
  // 9-point correction. The result, or 0x80010002 when negative.
  int32_t onSwingSensor(uint64_t sensor, int32_t flag, const ColorRecord* record) override;

  bool patchStateSaved() const { return patchStateSaved_; }

 private:
  bool patchStateSaved_ = false;
  int32_t correlationIndex_ = 0;
};

// The delegate of a refresh: reports progress to the user interface.
namespace bridge {
class VlmRefresh : public MCHDefaultCalibratorDelegate {
 public:
  // Logs the percent; above 0 sends "RefreshProgress" with it (at most three digits). 1.
  int32_t onProgress(int32_t percent, int32_t step, int32_t steps) override;
};
}  // namespace bridge

// Owns one engine calibrator; releases it when destroyed.
class MCHCalibratorBase {
 public:
  explicit MCHCalibratorBase(BrvCalibrator handle) : handle_(handle) {}
  virtual ~MCHCalibratorBase();
  MCHCalibratorBase(const MCHCalibratorBase&) = delete;
  MCHCalibratorBase& operator=(const MCHCalibratorBase&) = delete;
  BrvCalibrator handle() const { return handle_; }

 private:
  BrvCalibrator handle_;
};

// A standard-mode calibrator and the delegate its callbacks reach (owned).
class MCHStandardModeCalibrator : public MCHCalibratorBase {
 public:
  MCHStandardModeCalibrator(const std::string& serial, const std::string& product, uint64_t sensor,
                            bool flag);
  void setDelegate(std::unique_ptr<MCHCalibratorDelegate> delegate) {
    delegate_ = std::move(delegate);
  }
  MCHCalibratorDelegate* delegate() const { return delegate_.get(); }

 private:
  std::unique_ptr<MCHCalibratorDelegate> delegate_;
};

// The engine's callbacks; context is the delegate. With a null context the patch, measure and
// swing callbacks answer 0x80000000 and the others 0.
int32_t patchCallback(int32_t show, const char* serial, const char* product, uint64_t sensor,
                      const ColorRecord* patch, void* context);
int32_t measureCallback(uint64_t sensor, const ColorRecord* patch, ColorRecord* out, void* context);
int32_t progressCallback(int32_t percent, int32_t step, int32_t steps, void* context);
int32_t swingSensorCallback(uint64_t sensor, int32_t flag, const ColorRecord* record,
                            void* context);
// Kind (bits 16-23) 1 and 3; B: 2, 4, 5-7 and 8. Other kinds answer 0.
int32_t precisionCallbackA(int32_t code, const ColorRecord* record, double value, void* context);
int32_t precisionCallbackB(int32_t code, const ColorRecord* record, double value, void* context);

struct PatchRectangle {
  uint32_t x = 0, y = 0, width = 0, height = 0;
};
// Where a positioned patch goes on a width x height monitor (unsigned arithmetic throughout):
// without a HID sensor a centred square of half the shorter side; else the monitor's sensor
// measurement rectangle when it has one; else a band around the sensor position.
PatchRectangle patchRectangle(uint32_t width, uint32_t height, bool hidSensor,
                              const std::optional<PatchRectangle>& measurementRect,
                              uint32_t positionX, uint32_t positionY);

// Runs one refresh and reports its outcome as events (see StartRefresh).
void startRefresh(const MonitorId& monitor, const std::string& deviceId, bool isSwing);
// Ends the running refresh; whether one was running.
bool cancelRefresh();
// Rolls back the chromaticity and maximum luminance and sets the factory self-correction
// target; reports "ResetRefreshComplete" or "ResetRefreshError" with the failing call's code.
void resetRefresh(const MonitorId& monitor);
// Whether emission correction data exist for the sensor kind (the leading decimal number of
// sensorId) on this monitor's product and panel revision.
bool checkCorrection(const MonitorId& monitor, const std::string& sensorId);

namespace bridge {

// GET params: "Serial", "Product", "DeviceID", "isSwing". Null; the outcome goes out as events:
// "RefreshProgress", then "RefreshComplete", "RefreshCancelComplete", "RefreshSensorSetError",
// "RefreshConnectError" or "RefreshMonitorError" (with the code in hexadecimal). A refresh
// asked for while one runs answers "RefreshMonitorError" "80010001" and leaves the running one.
class StartRefresh : public BridgeTemplate {
 public:
  void handleGet(BridgeResult& result, const BridgeRequest& request) override;
};

// GET. Boolean: whether a refresh was running (it then ends with "RefreshCancelComplete").
class CancelRefresh : public BridgeTemplate {
 public:
  void handleGet(BridgeResult& result, const BridgeRequest& request) override;
};

// GET params: "Serial", "Product". Null; "ResetRefreshComplete" or "ResetRefreshError".
class ResetRefresh : public BridgeTemplate {
 public:
  void handleGet(BridgeResult& result, const BridgeRequest& request) override;
};

// GET params: "Serial", "Product", "SensorID". Boolean.
class CheckCorrection : public BridgeTemplate {
 public:
  void handleGet(BridgeResult& result, const BridgeRequest& request) override;
};

}  // namespace bridge

}  // namespace vlm
