// The colour-conversion library on LittleCMS: chromaticity, XYZ and L*a*b* conversions, and the
// chromaticity of a colour temperature.
#include <lcms2.h>

#include <cmath>

#pragma GCC visibility push(default)
#include "platform/libHuet_x64.h"
#pragma GCC visibility pop

namespace {

// Each exported function checks its input, builds a local record and assigns it to *out as its
// last step. A call that returns another code than this one therefore leaves *out untouched, and
// out may point to the same record as in.
constexpr int32_t kOk = 0;
constexpr int32_t kNullPointer = 1;
constexpr int32_t kInvalidValue = 2;

// The daylight locus is defined from 4000 K; the Planckian approximation below it from 1667 K.
constexpr int32_t kMinimumTemperature = 1667;
// This temperature itself takes the daylight branch. The two loci do not meet, so the chromaticity
// jumps slightly between 3999 K and 4000 K.
constexpr int32_t kDaylightFrom = 4000;
constexpr int32_t kMaximumTemperature = 25000;

bool isFinite(double value) {
  return std::isfinite(value);
}
bool isFinite(const cmsCIEXYZ& xyz) {
  return isFinite(xyz.X) && isFinite(xyz.Y) && isFinite(xyz.Z);
}

// A record carries its XYZ in the first three slots of reserved0; setXyz writes the same slots, so
// the two must change together.
cmsCIEXYZ xyzOf(const ColorRecord& record) {
  return {record.reserved0[0], record.reserved0[1], record.reserved0[2]};
}

void setXyz(ColorRecord& record, const cmsCIEXYZ& xyz) {
  record.reserved0[0] = xyz.X;
  record.reserved0[1] = xyz.Y;
  record.reserved0[2] = xyz.Z;
}

// A white that L*a*b* can be relative to: finite, with a positive luminance.
bool usableWhite(const cmsCIEXYZ& white) {
  // X and Z may still be 0 here; Huet_XYZ2Lab catches what follows from that by checking its
  // result.
  return isFinite(white) && white.Y > 0;
}

// Kim et al.'s cubic spline through the Planckian locus (CIE 1931 2°), valid 1667..25000 K;
// used here below 4000 K only, where daylight is not defined.
cmsCIExyY planckianXy(double kelvin) {
  const double t = kelvin;
  // At 2000 K the terms are -0.0333 - 0.0586 + 0.4388 + 0.1799, so x is about 0.527.
  const double x = -0.2661239e9 / (t * t * t) - 0.2343589e6 / (t * t) + 0.8776956e3 / t + 0.179910;
  // y is a cubic in x, not in the temperature, so x must be computed first. 2000 K takes the first
  // piece and gives y of about 0.413.
  const double y = kelvin <= 2222
                       ? -1.1063814 * x * x * x - 1.34811020 * x * x + 2.18555832 * x - 0.20219683
                       : -0.9549476 * x * x * x - 1.37418593 * x * x + 2.09137015 * x - 0.16748867;
  return {x, y, 1.0};
}

}  // namespace

extern "C" {

int32_t Huet_Yxy2XYZ(ColorRecord* out, const ColorRecord* in) {
  if (!out || !in) return kNullPointer;
  const cmsCIExyY source{in->x, in->y, in->luminance};
  // The conversion divides by y: x 0.3127, y 0.3290 and Y 100 give X = 0.3127 / 0.3290 * 100,
  // about 95.05.
  if (!isFinite(source.x) || !isFinite(source.y) || !isFinite(source.Y) || source.y == 0) {
    return kInvalidValue;
  }
  cmsCIEXYZ xyz;
  cmsxyY2XYZ(&xyz, &source);
  // A tiny y passes the check above and can still overflow the quotient to infinity.
  if (!isFinite(xyz)) return kInvalidValue;

  ColorRecord result{};
  setXyz(result, xyz);
  result.luminance = source.Y;
  result.x = source.x;
  result.y = source.y;
  *out = result;
  return kOk;
}

int32_t Huet_Lab2XYZ(ColorRecord* out, const ColorRecord* in, const ColorRecord* white) {
  if (!out || !in || !white) return kNullPointer;
  const cmsCIELab lab{in->L, in->a, in->b};
  // The white counts through its XYZ alone; its x, y and luminance fields are not read.
  const cmsCIEXYZ whiteXyz = xyzOf(*white);
  if (!isFinite(lab.L) || !isFinite(lab.a) || !isFinite(lab.b) || !usableWhite(whiteXyz)) {
    return kInvalidValue;
  }
  cmsCIEXYZ xyz;
  cmsLab2XYZ(&whiteXyz, &xyz, &lab);
  if (!isFinite(xyz)) return kInvalidValue;

  ColorRecord result{};
  setXyz(result, xyz);
  result.L = lab.L;
  result.a = lab.a;
  result.b = lab.b;
  *out = result;
  return kOk;
}

int32_t Huet_XYZ2xy(ColorRecord* out, const ColorRecord* in) {
  if (!out || !in) return kNullPointer;
  const cmsCIEXYZ xyz = xyzOf(*in);
  // The sum is the divisor of x and y, so black, with all three at 0, has no chromaticity and is
  // refused.
  if (!isFinite(xyz) || xyz.X + xyz.Y + xyz.Z == 0) return kInvalidValue;
  cmsCIExyY xyY;
  cmsXYZ2xyY(&xyY, &xyz);
  if (!isFinite(xyY.x) || !isFinite(xyY.y)) return kInvalidValue;

  ColorRecord result{};
  setXyz(result, xyz);
  result.luminance = xyY.Y;
  result.x = xyY.x;
  result.y = xyY.y;
  *out = result;
  return kOk;
}

int32_t Huet_XYZ2Lab(ColorRecord* out, const ColorRecord* in, const ColorRecord* white) {
  if (!out || !in || !white) return kNullPointer;
  const cmsCIEXYZ xyz = xyzOf(*in);
  const cmsCIEXYZ whiteXyz = xyzOf(*white);
  if (!isFinite(xyz) || !usableWhite(whiteXyz)) return kInvalidValue;
  cmsCIELab lab;
  cmsXYZ2Lab(&whiteXyz, &lab, &xyz);
  // A white with X or Z of 0 divides by zero inside the conversion.
  if (!isFinite(lab.L) || !isFinite(lab.a) || !isFinite(lab.b)) return kInvalidValue;

  ColorRecord result{};
  setXyz(result, xyz);
  result.L = lab.L;
  result.a = lab.a;
  result.b = lab.b;
  *out = result;
  return kOk;
}

int32_t Huet_tmp2xy(ColorRecord* out, const ColorRecord* in) {
  if (!out || !in) return kNullPointer;
  const int32_t kelvin = in->temperature;
  // Both ends are accepted. The lower bound keeps 0 and negative temperatures away from the
  // divisions in planckianXy.
  if (kelvin < kMinimumTemperature || kelvin > kMaximumTemperature) return kInvalidValue;
  cmsCIExyY xyY;
  if (kelvin >= kDaylightFrom) {
    if (!cmsWhitePointFromTemp(&xyY, kelvin)) return kInvalidValue;
  } else {
    xyY = planckianXy(kelvin);
  }
  // Y is fixed at 1 in both branches, so the XYZ is relative and agrees with the luminance stored
  // below.
  xyY.Y = 1.0;
  cmsCIEXYZ xyz;
  cmsxyY2XYZ(&xyz, &xyY);

  ColorRecord result{};
  setXyz(result, xyz);
  result.luminance = 1.0;
  result.x = xyY.x;
  result.y = xyY.y;
  result.temperature = kelvin;
  *out = result;
  return kOk;
}

}  // extern "C"
