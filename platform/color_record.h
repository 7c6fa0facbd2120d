// Records exchanged with the monitor-control, colour-conversion, calibration and measurement
// libraries. Plain C layouts: the byte offsets are part of the libraries' contract.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// 144 bytes, 18 eight-byte slots. Slots not named here belong to the libraries and are zero in
// records the core builds.
typedef struct ColorRecord {
  double reserved0[4];  // 0x00..0x18: library slots
  double channel[3];    // 0x20, 0x28, 0x30: the three channel values of a colour patch
  double reserved1;     // 0x38
  double luminance;     // 0x40: luminance Y
  double reserved2;     // 0x48
  double x;             // 0x50: chromaticity x
  double y;             // 0x58: chromaticity y
  int32_t temperature;  // 0x60: colour temperature in kelvin
  int32_t reserved3;    // 0x64
  double L;             // 0x68: L*
  double a;             // 0x70: a*
  double b;             // 0x78: b*
  double reserved4[2];  // 0x80, 0x88: library slots
} ColorRecord;

// Red, green, blue and white primary, then one record the core does not read.
typedef struct ChromaticitySet {
  ColorRecord red, green, blue, white, extra;
} ChromaticitySet;

typedef struct SelfCorrectionTarget {
  int32_t kind;
  int32_t padding;
  double p, q, r;
} SelfCorrectionTarget;

#ifdef __cplusplus
}
static_assert(sizeof(ColorRecord) == 144);
static_assert(offsetof(ColorRecord, channel) == 0x20);
static_assert(offsetof(ColorRecord, luminance) == 0x40);
static_assert(offsetof(ColorRecord, x) == 0x50);
static_assert(offsetof(ColorRecord, y) == 0x58);
static_assert(offsetof(ColorRecord, temperature) == 0x60);
static_assert(offsetof(ColorRecord, L) == 0x68);
static_assert(offsetof(ColorRecord, a) == 0x70);
static_assert(offsetof(ColorRecord, b) == 0x78);
static_assert(sizeof(ChromaticitySet) == 5 * 144);
static_assert(sizeof(SelfCorrectionTarget) == 32);
#endif
