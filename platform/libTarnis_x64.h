// The monitor-control library libTarnis_x64: the maker's monitors over their own control
// channel. Plain C declarations exactly as the core calls them.
// A monitor is named by its serial (at most 8 characters) and product name (at most 16), passed
// first to every call but TarnFind and TarnGetSerialProduct; the product "Unknown" is no monitor.
// Results: 0 is success unless a call says otherwise; yes/no calls answer non-zero for yes.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "platform/color_record.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  kTarnModeNameSize = 40,       // buffer of TarnGetModeName and TarnGetFineContrastName
  kTarnProfileDataSize = 6896,  // buffer of TarnProfGetData
  kTarnSelfCalibrationFlags = 16,
};

// A patch placed on the screen: the three channel values of the engine's ColorRecord (slots
// 0x20, 0x28, 0x30) as they are, kind 1, and the rectangle in monitor pixels.
typedef struct ColorPatch {
  double channel[3];
  int32_t kind;
  int32_t padding;
  int32_t x, y, width, height;
} ColorPatch;

// A patch the monitor places under its own sensor: the channel values and kind 5.
typedef struct FixedColorPatch {
  double channel[3];
  int64_t kind;
} FixedColorPatch;

// Called once before each enumeration; count receives the number of monitors.
int32_t TarnFind(int32_t* count, int32_t capacity);
// 0 while a monitor exists at index (from 0); serial and product receive its texts.
int32_t TarnGetSerialProduct(int32_t index, char serial[9], char product[17]);

// yes/no
int32_t TarnSupportedFlavor(const char* serial, const char* product);
int32_t TarnSupportedMode(const char* serial, const char* product);
int32_t TarnSupportedFineContrast(const char* serial, const char* product);
int32_t TarnSupportedMaxCandela(const char* serial, const char* product);
int32_t TarnSupportedSystemChromaticity(const char* serial, const char* product);
int32_t TarnSupportedStandardModeSelfCorrectionGain(const char* serial, const char* product);
int32_t TarnSupportedStandardModeSelfCorrectionTargetFactory(const char* serial,
                                                             const char* product);
int32_t TarnSupportedColorPatchFixed(const char* serial, const char* product);

int32_t TarnGetMode(const char* serial, const char* product, uint32_t* mode);
int32_t TarnSetMode(const char* serial, const char* product, uint32_t mode);
// Negative is failure.
int32_t TarnGetFineContrast(const char* serial, const char* product, uint32_t* mode);
int32_t TarnSetFineContrast(const char* serial, const char* product, uint32_t mode);
// The name of a mode, NUL-terminated in buffer (size bytes, 40); a byte 0x01 in it stands for
// the registered sign.
int32_t TarnGetModeName(const char* serial, const char* product, uint32_t mode, char* buffer,
                        int32_t size);
int32_t TarnGetFineContrastName(const char* serial, const char* product, uint32_t mode,
                                char* buffer, int32_t size);
// Any non-negative result is success.
int32_t TarnGetFlavor(const char* serial, const char* product, int32_t* flavor);

int32_t TarnGetRangeGain(const char* serial, const char* product, int32_t* maximum,
                         int32_t* minimum);
// channel 0 red, 1 green, 2 blue.
int32_t TarnSetGain(const char* serial, const char* product, uint32_t gain, int32_t channel);
int32_t TarnGetGain(const char* serial, const char* product, uint32_t* gain, int32_t channel);

int32_t TarnGetSystemChromaticity(const char* serial, const char* product, ChromaticitySet* set);
int32_t TarnGetRGBWChromaticities(const char* serial, const char* product, ChromaticitySet* set);
int32_t TarnRollbackSystemChromaticity(const char* serial, const char* product, int32_t which);
int32_t TarnGetMaxCandela(const char* serial, const char* product, double* candela);
int32_t TarnRollbackMaxCandela(const char* serial, const char* product);

int32_t TarnGetStandardModeSelfCorrectionTargetFactory(const char* serial, const char* product,
                                                       SelfCorrectionTarget* target);
int32_t TarnSetSelfCorrectionTarget(const char* serial, const char* product,
                                    const SelfCorrectionTarget* target);
int32_t TarnSetSelfTargetIndex(const char* serial, const char* product, int32_t index);
int32_t TarnGetStandardModeSelfCorrectionGain(const char* serial, const char* product, double* red,
                                              double* green, double* blue);
int32_t TarnSetStandardModeSelfCorrectionGain(const char* serial, const char* product, double red,
                                              double green, double blue);
int32_t TarnSetEnableSelfCalibrationMode(const char* serial, const char* product,
                                         const int32_t* flags, int32_t count);
int32_t TarnSetSelfCalibrationState(const char* serial, const char* product, int32_t state);
// 0 when locked (a finished run); non-zero while the run still goes.
int32_t TarnLockSelfCalibration(const char* serial, const char* product, int32_t which, bool lock);
int32_t TarnUnlockSelfCalibration(const char* serial, const char* product, int32_t which);

// 0; also the test that the monitor still answers.
int32_t TarnGetUsageTime(const char* serial, const char* product, uint32_t* hours);
uint16_t TarnGetPanelRevision(const char* serial, const char* product);
int32_t TarnSave(const char* serial, const char* product, uint8_t flag);

// Non-negative is success.
int32_t TarnShowColorPatch(const char* serial, const char* product, const ColorPatch* patch);
int32_t TarnShowColorPatchFixed(const char* serial, const char* product,
                                const FixedColorPatch* patch);
int32_t TarnHideColorPatch(const char* serial, const char* product);

int32_t TarnGetNativeResolution(const char* serial, const char* product, uint32_t* width,
                                uint32_t* height);
// Non-negative is success.
int32_t TarnGetSensorMeasurementRect(const char* serial, const char* product, uint16_t* x,
                                     uint16_t* y, uint16_t* width, uint16_t* height);
int32_t TarnGetSensorMeasurementPosition(const char* serial, const char* product, uint32_t* x,
                                         uint32_t* y, int32_t which);
// Fills kTarnProfileDataSize bytes with the display profile data; non-negative is success.
int32_t TarnProfGetData(const char* serial, const char* product, uint8_t* buffer);

#ifdef __cplusplus
}
static_assert(sizeof(ColorPatch) == 48);
static_assert(offsetof(ColorPatch, kind) == 24);
static_assert(offsetof(ColorPatch, x) == 32);
static_assert(sizeof(FixedColorPatch) == 32);
static_assert(offsetof(FixedColorPatch, kind) == 24);
#endif
