// libQuint_x64 on this machine: the simulated sensors measure the monitor they hang on by the
// devices' physics. Every call is journaled (the sensor by its device id) and may be failed by
// injection; a failed call does nothing else.
#include <algorithm>
#include <string>

#include "substitutes/devices/devices.h"
#include "substitutes/devices/journal_text.h"

#pragma GCC visibility push(default)
#include "platform/libQuint_x64.h"
#pragma GCC visibility pop

namespace {

using vlm::devices::Access;
using vlm::devices::journalLine;
using vlm::devices::Sensor;

// The id a handle names, for the journal ("?" for an unknown handle).
std::string sensorText(Access& access, uint64_t handle) {
  const Sensor* s = access.sensor(handle);
  return s ? s->deviceId : "?";
}

// The frame of every call on a sensor: journal, injection, lookup.
template <typename Body>
int32_t onSensor(const char* function, uint64_t handle, const std::string& arguments, Body body) {
  // One Access spans the journal line, the lookup and the body, so the Sensor reference given to
  // the body is used within that same access.
  Access access;
  // The line is built before the handle is checked, so a call on an unknown handle is journaled
  // too, as "?" and its arguments.
  std::string line = sensorText(access, handle);
  if (!arguments.empty()) line += " " + arguments;
  // An injected code is returned as it stands and comes before the lookup, so it also wins over
  // kVlmUnknownSensor.
  if (const std::optional<int32_t> code = access.enter(function, line)) return *code;
  Sensor* sensor = access.sensor(handle);
  if (!sensor) return kVlmUnknownSensor;
  return body(access, *sensor);
}

int32_t correction(const char* function, uint64_t handle, const std::string& arguments,
                   const char* product, uint16_t panelRevision) {
  // Nothing is stored on the sensor: the answer depends on whether failCorrections holds a mark
  // with exactly this product and panel revision. A mark for the same product with another
  // revision does not count.
  return onSensor(function, handle, arguments, [&](Access&, Sensor& s) {
    // A null product is compared as an empty text, since a std::string must not be built from
    // null.
    const std::string name = product ? product : "";
    const bool marked =
        std::any_of(s.failCorrections.begin(), s.failCorrections.end(), [&](const auto& mark) {
          return mark.product == name && mark.panelRevision == panelRevision;
        });
    return marked ? kVlmCorrectionFailed : 0;
  });
}

int32_t measure(const char* function, uint64_t handle, const std::string& arguments,
                ColorRecord* out) {
  return onSensor(function, handle, arguments, [&](Access& access, Sensor& s) {
    if (!out) return kVlmInvalidArgument;
    // A negative result other than the notice code ends the call here, before the counter moves
    // and before the record is written. The notice code and results of 0 or more go on to a full
    // reading and are returned with it.
    if (s.measureResult < 0 && s.measureResult != QNT_MEASURED_WITH_NOTICE) {
      return s.measureResult;
    }
    const vlm::devices::Monitor* monitor = access.monitorOf(s);
    if (!monitor) return kVlmUnknownMonitor;
    if (!monitor->connected) return kVlmNotConnected;
    // The post-increment passes the number of readings taken before this one: with measurements at
    // 4, the reading gets 4 and the counter is left at 5. The failures above do not use up a
    // number.
    const vlm::devices::Measurement m = vlm::devices::sensorReading(*monitor, s, s.measurements++);
    *out = ColorRecord{};
    // X, Y and Z travel in reserved0, and Y is repeated as the luminance. The record was cleared
    // just before, so fields not set here hold no leftovers from the caller.
    out->reserved0[0] = m.xyz.X;
    out->reserved0[1] = m.xyz.Y;
    out->reserved0[2] = m.xyz.Z;
    out->luminance = m.xyz.Y;
    out->x = m.xy.x;
    out->y = m.xy.y;
    return s.measureResult;
  });
}

// Null is journaled as a word because callers build this text before any argument check has run.
std::string recordText(const ColorRecord* record) {
  if (!record) return "null";
  return journalLine(record->channel[0], record->channel[1], record->channel[2]);
}

}  // namespace

extern "C" {

int32_t QntGetDeviceID(uint64_t sensor) {
  const int32_t kind =
      onSensor("QntGetDeviceID", sensor, "", [](Access&, Sensor& s) { return s.kind; });
  // Zero stands for "no sensor" here, so the unknown-handle code is turned into it, while other
  // injected codes reach the caller unchanged.
  return kind == kVlmUnknownSensor ? 0 : kind;
}

void* QntGetHIDHandle(uint64_t sensor) {
  const int32_t hid =
      onSensor("QntGetHIDHandle", sensor, "", [](Access&, Sensor& s) { return s.hid ? 1 : 0; });
  // The handle itself stands for the HID device; the core only tests it against null.
  return hid == 1 ? reinterpret_cast<void*>(static_cast<uintptr_t>(sensor)) : nullptr;
}

int32_t QntApplyEmissionCorrection(uint64_t sensor, int32_t which, const char* product,
                                   uint16_t panelRevision) {
  // The value of which goes into the journal line and has no influence on the result.
  return correction("QntApplyEmissionCorrection", sensor,
                    journalLine(which, product, panelRevision), product, panelRevision);
}

int32_t QntApplyPlainCorrectionForMonitor(uint64_t sensor, const char* product,
                                          uint16_t panelRevision) {
  // Both correction calls search the same marks, so one mark makes both fail.
  return correction("QntApplyPlainCorrectionForMonitor", sensor,
                    journalLine(product, panelRevision), product, panelRevision);
}

int32_t QntMeasureXYZ(uint64_t sensor, ColorRecord* out) {
  return measure("QntMeasureXYZ", sensor, "", out);
}

int32_t QntMeasureXYZWithPatch(uint64_t sensor, const ColorRecord* patch, ColorRecord* out) {
  // The patch is journaled but not shown: the reading comes from the monitor's own state, just as
  // in QntMeasureXYZ.
  return measure("QntMeasureXYZWithPatch", sensor, recordText(patch), out);
}

int32_t QntApplyCorrelationCorrection(uint64_t sensor, int32_t index, int32_t flag,
                                      const ColorRecord* record) {
  return onSensor("QntApplyCorrelationCorrection", sensor,
                  journalLine(index, flag) + " " + recordText(record),
                  [](Access&, Sensor&) { return 0; });
}

int32_t QntApplyCorrelationCorrectionWithRecalcLuminanceLevelCorrection(uint64_t sensor,
                                                                        int32_t index,
                                                                        const ColorRecord* record) {
  // Unlike the call above, this one refuses a null record, though only after journaling it and
  // finding the sensor.
  return onSensor("QntApplyCorrelationCorrectionWithRecalcLuminanceLevelCorrection", sensor,
                  journalLine(index) + " " + recordText(record),
                  [&](Access&, Sensor&) { return record ? 0 : kVlmInvalidArgument; });
}

int32_t QntClear9PointsCorrelationCorrection(uint64_t sensor) {
  return onSensor("QntClear9PointsCorrelationCorrection", sensor, "",
                  [](Access&, Sensor&) { return 0; });
}

}  // extern "C"
