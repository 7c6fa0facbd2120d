// The colour-conversion library: chromaticity, XYZ, CIE 1976 L*a*b* and colour temperature, in
// the ColorRecord slots the core reads and writes.
#pragma once

#include <stdint.h>

#include "platform/color_record.h"

#ifdef __cplusplus
extern "C" {
#endif

// Slots: XYZ records keep X, Y, Z in reserved0[0], reserved0[1], reserved0[2] (0x00, 0x08,
// 0x10); luminance Y 0x40, x 0x50, y 0x58, temperature 0x60, L* 0x68, a* 0x70, b* 0x78.
// Every call computes first, then writes `out` whole: zero except the slots it names, so `out`
// may be the same record as an input. On failure `out` is left unchanged.
// Results: 0 success; 1 a null pointer; 2 an invalid value (non-finite, y = 0, a white with
// Y <= 0, an XYZ sum of 0, a temperature outside 1667..25000 K, a non-finite result).

// Y (0x40), x (0x50), y (0x58) to XYZ. out: XYZ, and Y, x, y as given.
int32_t Huet_Yxy2XYZ(ColorRecord* out, const ColorRecord* in);
// L* (0x68), a* (0x70), b* (0x78) to XYZ relative to the white's XYZ (white at L* = 100).
// out: XYZ, and L*, a*, b* as given.
int32_t Huet_Lab2XYZ(ColorRecord* out, const ColorRecord* in, const ColorRecord* white);
// XYZ to chromaticity. out: x, y, luminance Y, and the XYZ as given.
int32_t Huet_XYZ2xy(ColorRecord* out, const ColorRecord* in);
// XYZ to L*a*b* relative to the white's XYZ. out: L*, a*, b*, and the XYZ as given.
int32_t Huet_XYZ2Lab(ColorRecord* out, const ColorRecord* in, const ColorRecord* white);
// Colour temperature in kelvin (0x60, 1667..25000) to chromaticity: the CIE daylight locus from
// 4000 K, the Planckian locus below. out: x, y, luminance Y = 1, the XYZ at Y = 1 and the
// temperature as given.
int32_t Huet_tmp2xy(ColorRecord* out, const ColorRecord* in);

#ifdef __cplusplus
}
#endif
