// The measurement-device library libQuint_x64: a sensor's kind, its corrections and its
// measurements. A sensor is named by the handle libMorrow gave for it.
#pragma once

#include <stdint.h>

#include "platform/color_record.h"

#ifdef __cplusplus
extern "C" {
#endif

// A measurement that succeeded with a notice; it counts as success like any result >= 0.
#define QNT_MEASURED_WITH_NOTICE ((int32_t)0x80000020)

// The sensor's kind number; 0 for an unknown handle.
int32_t QntGetDeviceID(uint64_t sensor);
// The sensor's HID handle, or null when it has none (or the handle is unknown).
void* QntGetHIDHandle(uint64_t sensor);

// Corrections for the monitor the sensor measures (product and panel revision): 0 on success.
int32_t QntApplyEmissionCorrection(uint64_t sensor, int32_t which, const char* product,
                                   uint16_t panelRevision);
int32_t QntApplyPlainCorrectionForMonitor(uint64_t sensor, const char* product,
                                          uint16_t panelRevision);

// Measures what the monitor the sensor hangs on shows now. out receives X, Y, Z in cd/m² in
// its slots 0x00, 0x08, 0x10, Y again as the luminance (0x40) and the chromaticity x, y (0x50,
// 0x58); the rest is zero. Non-negative or QNT_MEASURED_WITH_NOTICE on success (out is written
// only then).
int32_t QntMeasureXYZ(uint64_t sensor, ColorRecord* out);
// The same for a sensor that is told the patch shown (patch: a copy of the engine's record).
int32_t QntMeasureXYZWithPatch(uint64_t sensor, const ColorRecord* patch, ColorRecord* out);

// Correlation corrections of a swing sensor: negative on failure.
int32_t QntApplyCorrelationCorrection(uint64_t sensor, int32_t index, int32_t flag,
                                      const ColorRecord* record);
int32_t QntApplyCorrelationCorrectionWithRecalcLuminanceLevelCorrection(uint64_t sensor,
                                                                        int32_t index,
                                                                        const ColorRecord* record);
int32_t QntClear9PointsCorrelationCorrection(uint64_t sensor);

#ifdef __cplusplus
}
#endif
