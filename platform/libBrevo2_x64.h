// The calibration engine libBrevo2_x64: runs a monitor's measurement sequence, calling back
// into its caller to show patches, measure them and report progress, and writes the monitor's
// new correction at the end.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "platform/color_record.h"

#ifdef __cplusplus
extern "C" {
#endif

// Results of BrvExecuteCalibration besides 0 (success).
#define BRV_CANCELLED ((int32_t)0x8000000C)        // BrvCancelCalibration ended the run
#define BRV_MONITOR_ERROR ((int32_t)0x80010001)    // the patch callback or the monitor failed
#define BRV_CONNECTION_LOST ((int32_t)0x80010002)  // the measure callback failed
#define BRV_SENSOR_SET_UP ((int32_t)0x80010004)    // no sensor, or the swing callback failed
#define BRV_NO_CALIBRATOR ((int32_t)0x80010010)    // an unknown handle or no base callbacks

// An opaque calibrator; 0 is none.
typedef uint64_t BrvCalibrator;

// show non-zero: show patch (its channel values in slots 0x20..0x30, relative drives 0..1);
// 0: hide it (patch null). Negative answers fail the run.
typedef int32_t (*BrvPatchCallback)(int32_t show, const char* serial, const char* product,
                                    uint64_t sensor, const ColorRecord* patch, void* context);
// Measures the shown patch into out (the layout of libQuint_x64's measurements). Negative
// answers other than 0x80000020 fail the run.
typedef int32_t (*BrvMeasureCallback)(uint64_t sensor, const ColorRecord* patch, ColorRecord* out,
                                      void* context);
// percent from 0 to 100, then the step and the number of steps. The answer is not used.
typedef int32_t (*BrvProgressCallback)(int32_t percent, int32_t step, int32_t steps, void* context);
// For a swing sensor: flag 1 before the sequence (record null), 0 after it with the last
// white measured. Negative answers fail the run.
typedef int32_t (*BrvSwingSensorCallback)(uint64_t sensor, int32_t flag, const ColorRecord* record,
                                          void* context);
// Precision checks: a code whose bits 16-23 give the kind, a record and a value.
typedef int32_t (*BrvPrecisionCallback)(int32_t code, const ColorRecord* record, double value,
                                        void* context);

// A calibrator for the monitor (texts copied) measured by sensor; flag: the monitor keeps a
// self-correction target (its PQR result matters).
BrvCalibrator BrvCreateStandardModeCalibrator(const char* serial, const char* product,
                                              uint64_t sensor, bool flag);
void BrvSetBaseCallback(BrvCalibrator calibrator, BrvPatchCallback patch,
                        BrvMeasureCallback measure, BrvProgressCallback progress, void* context);
void BrvSetSwingSensorCallback(BrvCalibrator calibrator, BrvSwingSensorCallback swing,
                               void* context);
void BrvSetCheckPrecisionCallback(BrvCalibrator calibrator, BrvPrecisionCallback a,
                                  BrvPrecisionCallback b, void* context);
// Runs the whole sequence on the calling thread and answers when it ends (results above).
int32_t BrvExecuteCalibration(BrvCalibrator calibrator);
// From any thread: a running (or the next) BrvExecuteCalibration ends with BRV_CANCELLED before
// its next patch. 0, or BRV_NO_CALIBRATOR for an unknown handle.
int32_t BrvCancelCalibration(BrvCalibrator calibrator);
// The white measured after the last successful run: P = x, Q = y, R = luminance in cd/m². 0, or
// BRV_NO_CALIBRATOR when there is no such run.
int32_t BrvGetPQRResult(BrvCalibrator calibrator, double* p, double* q, double* r);
// Frees the calibrator; the handle is void afterwards. Not while it runs.
void BrvReleaseCalibrator(BrvCalibrator calibrator);

#ifdef __cplusplus
}
#endif
