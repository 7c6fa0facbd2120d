// libBrevo2_x64 on this machine: a real measurement loop (the run and the PQR result are
// journaled on the devices and open to failure injection). The engine shows white, the three
// primaries and black through the caller, measures each, fits the gains that put the white on
// the monitor's self-correction target (x, y), writes them through the monitor-control library
// and measures the white once more for its PQR result. The physics is linear in the gains, so
// one fit lands on the target up to the gains' resolution.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/libTarnis_x64.h"
#include "substitutes/devices/devices.h"
#include "substitutes/devices/journal_text.h"

#pragma GCC visibility push(default)
#include "platform/libBrevo2_x64.h"
#pragma GCC visibility pop

namespace {

using vlm::devices::Matrix3;
using vlm::devices::Xyz;

struct Calibrator {
  std::string serial;
  std::string product;
  uint64_t sensor = 0;
  bool flag = false;
  BrvPatchCallback patch = nullptr;
  BrvMeasureCallback measure = nullptr;
  BrvProgressCallback progress = nullptr;
  void* context = nullptr;
  BrvSwingSensorCallback swing = nullptr;
  void* swingContext = nullptr;
  BrvPrecisionCallback precisionA = nullptr;
  BrvPrecisionCallback precisionB = nullptr;
  void* precisionContext = nullptr;
  std::atomic<bool> cancelled{false};
  std::optional<std::array<double, 3>> pqr;  // only the running thread touches it
};

// Journals the engine's call on the calibrator's monitor; the code an injection rule asks for.
std::optional<int32_t> enter(const char* function, const Calibrator& c) {
  vlm::devices::Access access;
  return access.enter(function, vlm::devices::journalLine(c.serial, c.product));
}

// Live calibrators. Cancel arrives on another thread than the run: it sets the flag under this
// lock, so a release cannot free the calibrator meanwhile.
struct Registry {
  std::mutex mutex;
  std::set<Calibrator*> live;
};

Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

Calibrator* find(BrvCalibrator handle) {
  auto* c = reinterpret_cast<Calibrator*>(static_cast<uintptr_t>(handle));
  std::lock_guard lock(registry().mutex);
  return registry().live.count(c) ? c : nullptr;
}

struct Drive {
  double red, green, blue;
};
// White, red, green, blue, black, then the white again after the new gains.
constexpr Drive kSequence[] = {{1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
constexpr int32_t kSteps = 6;

bool failed(int32_t measureResult) {
  return measureResult < 0 && measureResult != static_cast<int32_t>(0x80000020);
}

// Shows one patch, measures it and hides it; 0 or the run's result code.
int32_t showAndMeasure(Calibrator& c, const Drive& drive, ColorRecord& measured) {
  if (c.cancelled.load()) return BRV_CANCELLED;
  ColorRecord patch{};
  patch.channel[0] = drive.red;
  patch.channel[1] = drive.green;
  patch.channel[2] = drive.blue;
  const char* serial = c.serial.c_str();
  const char* product = c.product.c_str();
  if (c.patch(1, serial, product, c.sensor, &patch, c.context) < 0) return BRV_MONITOR_ERROR;
  measured = ColorRecord{};
  const int32_t result = c.measure(c.sensor, &patch, &measured, c.context);
  const int32_t hidden = c.patch(0, serial, product, c.sensor, &patch, c.context);
  if (failed(result)) return BRV_CONNECTION_LOST;
  return hidden < 0 ? BRV_MONITOR_ERROR : 0;
}

Xyz xyzOf(const ColorRecord& r) {
  return {r.reserved0[0], r.reserved0[1], r.reserved0[2]};
}

// The target white of the monitor: its self-correction target's x, y when that is a
// chromaticity, else the white measured (the gains then keep their balance).
std::array<double, 2> targetOf(const Calibrator& c, const Xyz& white) {
  const auto monitor = vlm::devices::monitorState(c.serial, c.product);
  if (monitor) {
    const SelfCorrectionTarget& t = monitor->selfCorrection.target;
    if (t.q > 0.0 && t.p > 0.0 && t.p + t.q < 1.0) return {t.p, t.q};
  }
  const vlm::devices::Xy xy = vlm::devices::chromaticity(white);
  return {xy.x, xy.y};
}

// Fits and writes the gains from the measured white, primaries and black; 0 or the code.
int32_t writeGains(const Calibrator& c, const std::array<Xyz, 5>& m) {
  const Xyz& white = m[0];
  const Xyz& black = m[4];
  Matrix3 primaries{};
  for (int channel = 0; channel < 3; ++channel) {
    const Xyz& p = m[1 + channel];
    primaries[0][channel] = p.X - black.X;
    primaries[1][channel] = p.Y - black.Y;
    primaries[2][channel] = p.Z - black.Z;
  }
  const std::optional<Matrix3> inverse = vlm::devices::inverse(primaries);
  if (!inverse || !(white.Y > 0.0)) return BRV_CONNECTION_LOST;  // nothing sensible was measured
  const auto [tx, ty] = targetOf(c, white);
  const std::array<double, 3> wanted{white.Y * tx / ty - black.X, white.Y - black.Y,
                                     white.Y * (1.0 - tx - ty) / ty - black.Z};
  const Xyz factor = vlm::devices::multiply(*inverse, wanted);

  const char* serial = c.serial.c_str();
  const char* product = c.product.c_str();
  int32_t maximum = 0, minimum = 0;
  if (TarnGetRangeGain(serial, product, &maximum, &minimum) != 0 || maximum <= minimum) {
    return BRV_MONITOR_ERROR;
  }
  const double span = double(maximum) - double(minimum);
  std::array<double, 3> relative{};
  const double factors[3] = {factor.X, factor.Y, factor.Z};
  for (int channel = 0; channel < 3; ++channel) {
    uint32_t gain = 0;
    if (TarnGetGain(serial, product, &gain, channel) != 0) return BRV_MONITOR_ERROR;
    relative[channel] = (double(gain) - minimum) / span * factors[channel];
    if (!std::isfinite(relative[channel]) || relative[channel] <= 0.0) return BRV_MONITOR_ERROR;
  }
  // The brightest channel goes to full, so the white keeps as much light as the panel has.
  const double largest = *std::max_element(relative.begin(), relative.end());
  for (int channel = 0; channel < 3; ++channel) {
    const double gain = std::round(minimum + relative[channel] / largest * span);
    const auto sent = static_cast<uint32_t>(std::clamp(gain, double(minimum), double(maximum)));
    if (TarnSetGain(serial, product, sent, channel) != 0) return BRV_MONITOR_ERROR;
  }
  return 0;
}

int32_t execute(Calibrator& c) {
  const std::optional<vlm::devices::Sensor> sensor = vlm::devices::sensorState(c.sensor);
  if (!sensor) return BRV_SENSOR_SET_UP;
  auto progress = [&](int32_t step) {
    if (c.progress) c.progress(step * 100 / kSteps, step, kSteps, c.context);
  };
  progress(0);
  const bool swing = sensor->swing && c.swing;
  if (swing && c.swing(c.sensor, 1, nullptr, c.swingContext) < 0) return BRV_SENSOR_SET_UP;

  std::array<Xyz, 5> measured{};
  int32_t step = 0;
  for (const Drive& drive : kSequence) {
    ColorRecord record{};
    if (const int32_t code = showAndMeasure(c, drive, record)) return code;
    measured[step] = xyzOf(record);
    progress(++step);
  }
  if (const int32_t code = writeGains(c, measured)) return code;
  ColorRecord white{};
  if (const int32_t code = showAndMeasure(c, kSequence[0], white)) return code;
  c.pqr = std::array<double, 3>{white.x, white.y, white.luminance};
  progress(kSteps);
  if (swing && c.swing(c.sensor, 0, &white, c.swingContext) < 0) return BRV_SENSOR_SET_UP;
  return 0;
}

}  // namespace

extern "C" {

BrvCalibrator BrvCreateStandardModeCalibrator(const char* serial, const char* product,
                                              uint64_t sensor, bool flag) {
  auto* c = new Calibrator;
  c->serial = serial ? serial : "";
  c->product = product ? product : "";
  c->sensor = sensor;
  c->flag = flag;
  std::lock_guard lock(registry().mutex);
  registry().live.insert(c);
  return static_cast<BrvCalibrator>(reinterpret_cast<uintptr_t>(c));
}

void BrvSetBaseCallback(BrvCalibrator calibrator, BrvPatchCallback patch,
                        BrvMeasureCallback measure, BrvProgressCallback progress, void* context) {
  Calibrator* c = find(calibrator);
  if (!c) return;
  c->patch = patch;
  c->measure = measure;
  c->progress = progress;
  c->context = context;
}

void BrvSetSwingSensorCallback(BrvCalibrator calibrator, BrvSwingSensorCallback swing,
                               void* context) {
  Calibrator* c = find(calibrator);
  if (!c) return;
  c->swing = swing;
  c->swingContext = context;
}

void BrvSetCheckPrecisionCallback(BrvCalibrator calibrator, BrvPrecisionCallback a,
                                  BrvPrecisionCallback b, void* context) {
  Calibrator* c = find(calibrator);
  if (!c) return;
  c->precisionA = a;
  c->precisionB = b;
  c->precisionContext = context;
}

int32_t BrvExecuteCalibration(BrvCalibrator calibrator) {
  Calibrator* c = find(calibrator);
  if (!c || !c->patch || !c->measure) return BRV_NO_CALIBRATOR;
  c->pqr.reset();
  if (const std::optional<int32_t> code = enter("BrvExecuteCalibration", *c)) return *code;
  return execute(*c);
}

int32_t BrvCancelCalibration(BrvCalibrator calibrator) {
  auto* c = reinterpret_cast<Calibrator*>(static_cast<uintptr_t>(calibrator));
  std::lock_guard lock(registry().mutex);
  if (!registry().live.count(c)) return BRV_NO_CALIBRATOR;
  c->cancelled.store(true);
  return 0;
}

int32_t BrvGetPQRResult(BrvCalibrator calibrator, double* p, double* q, double* r) {
  Calibrator* c = find(calibrator);
  if (!c) return BRV_NO_CALIBRATOR;
  if (const std::optional<int32_t> code = enter("BrvGetPQRResult", *c)) return *code;
  if (!c->pqr || !p || !q || !r) return BRV_NO_CALIBRATOR;
  *p = (*c->pqr)[0];
  *q = (*c->pqr)[1];
  *r = (*c->pqr)[2];
  return 0;
}

void BrvReleaseCalibrator(BrvCalibrator calibrator) {
  auto* c = reinterpret_cast<Calibrator*>(static_cast<uintptr_t>(calibrator));
  {
    std::lock_guard lock(registry().mutex);
    if (!registry().live.erase(c)) return;
  }
  delete c;
}

}  // extern "C"
