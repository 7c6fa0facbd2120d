// The colour-conversion library: CIE illuminants from colour temperatures, reference L*a*b*
// values, round trips, and a defined failure for every invalid input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/libHuet_x64.h"

namespace {

// Each test feeds hand-built records to the Huet conversion functions and compares the returned
// status and the output record. A ColorRecord carries several kinds of colour in separate fields,
// so the small builders below fill just the fields one kind needs and leave the rest zero. Lab
// conversions also need a white, which whiteOf obtains through the library itself, so a fault in
// Huet_Yxy2XYZ shows up in those tests as well. Status 0 means success; the failure tests want a
// nonzero status and an output record that is byte for byte what it was.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// X, Y and Z travel in reserved0[0] to reserved0[2], in that order; despite its name the array is
// the conversions' XYZ input and output.
ColorRecord xyzRecord(double x, double y, double z) {
  ColorRecord record{};
  record.reserved0[0] = x;
  record.reserved0[1] = y;
  record.reserved0[2] = z;
  return record;
}

ColorRecord yxyRecord(double luminance, double x, double y) {
  ColorRecord record{};
  record.luminance = luminance;
  record.x = x;
  record.y = y;
  return record;
}

ColorRecord labRecord(double L, double a, double b) {
  ColorRecord record{};
  record.L = L;
  record.a = a;
  record.b = b;
  return record;
}

ColorRecord temperatureRecord(int32_t kelvin) {
  ColorRecord record{};
  record.temperature = kelvin;
  return record;
}

// The luminance is fixed at 1, which makes Y of the white 1 as well. The check is an EXPECT
// because gtest's ASSERT macros return without a value and so cannot be used in a function that
// returns a record.
ColorRecord whiteOf(double x, double y) {
  const ColorRecord in = yxyRecord(1.0, x, y);
  ColorRecord white{};
  EXPECT_EQ(Huet_Yxy2XYZ(&white, &in), 0);
  return white;
}

// The tolerance belongs to the row because the daylight rows are held to 0.0002 and the Planckian
// ones to 0.001. For the daylight rows kelvin is the corrected nominal value: 6500 * 1.4388 /
// 1.438 is about 6503.6, hence 6504 for D65.
struct Illuminant {
  const char* name;
  int32_t kelvin;
  double x, y, tolerance;
};

// Published CIE chromaticities (2° observer). The daylight illuminants' temperatures carry the
// 1.4388/1.438 correction; the Planckian ones are checked against the approximation's accuracy.
const Illuminant kIlluminants[] = {
    {"D50", 5003, 0.34567, 0.35850, 0.0002},        {"D55", 5503, 0.33242, 0.34743, 0.0002},
    {"D65", 6504, 0.31271, 0.32902, 0.0002},        {"D75", 7504, 0.29902, 0.31485, 0.0002},
    {"A", 2856, 0.44757, 0.40745, 0.001},           {"Planck 2000", 2000, 0.52667, 0.41332, 0.001},
    {"Planck 3000", 3000, 0.43695, 0.40410, 0.001},
};

TEST(HuetTemperature, GivesTheCieIlluminants) {
  for (const Illuminant& illuminant : kIlluminants) {
    SCOPED_TRACE(illuminant.name);
    const ColorRecord in = temperatureRecord(illuminant.kelvin);
    ColorRecord out{};
    ASSERT_EQ(Huet_tmp2xy(&out, &in), 0);
    EXPECT_NEAR(out.x, illuminant.x, illuminant.tolerance);
    EXPECT_NEAR(out.y, illuminant.y, illuminant.tolerance);
    // The output also has to carry the temperature it was computed from, and a luminance of 1,
    // although the input record left its luminance at 0.
    EXPECT_EQ(out.temperature, illuminant.kelvin);
    EXPECT_DOUBLE_EQ(out.luminance, 1.0);
  }
}

// Both ends of the range are inclusive: 1667 and 25000 convert, while 1666 and 25001 are refused,
// as are zero, a negative value and the largest int32_t.
TEST(HuetTemperature, AcceptsExactlyTheLocusRange) {
  const struct {
    int32_t kelvin;
    bool valid;
  } cases[] = {{1667, true},   {25000, true}, {3999, true},   {4000, true},      {1666, false},
               {25001, false}, {0, false},    {-6500, false}, {INT32_MAX, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kelvin);
    // The output starts with nonzero values so that a failing call that cleared the record would
    // be caught by the memcmp below; an all-zero start would hide that.
    ColorRecord out = labRecord(1, 2, 3);
    const ColorRecord before = out;
    const ColorRecord in = temperatureRecord(c.kelvin);
    const int32_t result = Huet_tmp2xy(&out, &in);
    if (!c.valid) {
      EXPECT_NE(result, 0);
      EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0) << "a failure leaves out unchanged";
      continue;
    }
    ASSERT_EQ(result, 0);
    // A coarse window is enough here, since the exact values are checked against the illuminant
    // table above.
    EXPECT_TRUE(out.x > 0.2 && out.x < 0.6 && out.y > 0.2 && out.y < 0.45);
  }
}

TEST(HuetTemperature, ChromaticityMovesTowardBlueAsTemperatureRises) {
  // No chromaticity in the range reaches x = 1, so the first temperature passes and sets the real
  // starting point.
  double previousX = 1.0;
  // The steps run 1667, 1917 and so on up to 24917, and go from 3917 to 4167 across the 3999/4000
  // pair tested above. Comparing each x with the one before catches a jump in the wrong direction
  // anywhere along the way.
  for (int32_t kelvin = 1667; kelvin <= 25000; kelvin += 250) {
    const ColorRecord in = temperatureRecord(kelvin);
    ColorRecord out{};
    ASSERT_EQ(Huet_tmp2xy(&out, &in), 0);
    EXPECT_LT(out.x, previousX) << kelvin;
    previousX = out.x;
  }
}

TEST(HuetConversions, MatchReferenceValues) {
  // The D65 white and sRGB's red primary: textbook XYZ and L*a*b*.
  const ColorRecord white = whiteOf(0.3127, 0.3290);
  // With Y = 1, X is x / y = 0.3127 / 0.3290 = 0.95046 and Z is (1 - x - y) / y = 0.3583 / 0.3290
  // = 1.08906.
  EXPECT_NEAR(white.reserved0[0], 0.95046, 1e-5);
  EXPECT_NEAR(white.reserved0[1], 1.0, 1e-12);
  EXPECT_NEAR(white.reserved0[2], 1.08906, 1e-5);
  EXPECT_DOUBLE_EQ(white.luminance, 1.0);

  const ColorRecord red = xyzRecord(0.4124, 0.2126, 0.0193);
  ColorRecord lab{};
  ASSERT_EQ(Huet_XYZ2Lab(&lab, &red, &white), 0);
  // The tolerances are wider here because the red primary is given to only four decimals. L
  // follows from Y alone: 116 * cbrt(0.2126) - 16 is about 53.2.
  EXPECT_NEAR(lab.L, 53.24, 0.05);
  EXPECT_NEAR(lab.a, 80.09, 0.1);
  EXPECT_NEAR(lab.b, 67.20, 0.1);

  ColorRecord xy{};
  ASSERT_EQ(Huet_XYZ2xy(&xy, &red), 0);
  // The sum X + Y + Z is 0.6443, so x = 0.4124 / 0.6443 = 0.6401 and y = 0.2126 / 0.6443 = 0.3300.
  // Y itself must come back as the luminance.
  EXPECT_NEAR(xy.x, 0.6400, 1e-4);
  EXPECT_NEAR(xy.y, 0.3300, 1e-4);
  EXPECT_DOUBLE_EQ(xy.luminance, 0.2126);
}

TEST(HuetConversions, ChromaticityRoundTrips) {
  const double points[][2] = {{0.3127, 0.3290}, {0.64, 0.33}, {0.15, 0.06}, {0.45, 0.41}};
  for (const auto& point : points) {
    const ColorRecord in = yxyRecord(1.0, point[0], point[1]);
    ColorRecord xyz{};
    ColorRecord back{};
    ASSERT_EQ(Huet_Yxy2XYZ(&xyz, &in), 0);
    ASSERT_EQ(Huet_XYZ2xy(&back, &xyz), 0);
    EXPECT_NEAR(back.x, point[0], 1e-12);
    EXPECT_NEAR(back.y, point[1], 1e-12);
    EXPECT_NEAR(back.luminance, 1.0, 1e-12);
  }
}

// L*a*b* is relative to a white, so both directions get the same one. Three whites with four
// colours each give twelve round trips, including negative a and b.
TEST(HuetConversions, LabRoundTripsAgainstSeveralWhites) {
  const double whites[][2] = {{0.3127, 0.3290}, {0.34567, 0.35850}, {0.44757, 0.40745}};
  const double labs[][3] = {{100, 0, 0}, {100, 3.5, -7.25}, {50, 20, -30}, {75, -40, 60}};
  for (const auto& w : whites) {
    const ColorRecord white = whiteOf(w[0], w[1]);
    for (const auto& l : labs) {
      const ColorRecord in = labRecord(l[0], l[1], l[2]);
      ColorRecord xyz{};
      ColorRecord back{};
      ASSERT_EQ(Huet_Lab2XYZ(&xyz, &in, &white), 0);
      ASSERT_EQ(Huet_XYZ2Lab(&back, &xyz, &white), 0);
      EXPECT_NEAR(back.L, l[0], 1e-9);
      EXPECT_NEAR(back.a, l[1], 1e-9);
      EXPECT_NEAR(back.b, l[2], 1e-9);
    }
  }
}

// L = 100 with a = b = 0 stands for the white itself, so the resulting XYZ must have the
// chromaticity the white was built from, whichever white that is.
TEST(HuetConversions, NeutralOffsetGivesTheWhitesChromaticity) {
  const double whites[][2] = {{0.3127, 0.3290}, {0.34567, 0.35850}, {0.28, 0.29}};
  for (const auto& w : whites) {
    const ColorRecord white = whiteOf(w[0], w[1]);
    const ColorRecord neutral = labRecord(100, 0, 0);
    ColorRecord xyz{};
    ColorRecord xy{};
    ASSERT_EQ(Huet_Lab2XYZ(&xyz, &neutral, &white), 0);
    ASSERT_EQ(Huet_XYZ2xy(&xy, &xyz), 0);
    EXPECT_NEAR(xy.x, w[0], 1e-12);
    EXPECT_NEAR(xy.y, w[1], 1e-12);
  }
}

// One record serves as both input and output, so each function must have read everything it needs
// before it overwrites a field.
TEST(HuetConversions, OutputMayBeTheInput) {
  ColorRecord record = yxyRecord(1.0, 0.3127, 0.3290);
  ASSERT_EQ(Huet_Yxy2XYZ(&record, &record), 0);
  ASSERT_EQ(Huet_XYZ2xy(&record, &record), 0);
  EXPECT_NEAR(record.x, 0.3127, 1e-12);
  EXPECT_NEAR(record.y, 0.3290, 1e-12);
}

enum class Call { kYxy2XYZ, kLab2XYZ, kXYZ2xy, kXYZ2Lab, kTmp2xy };

// Gives the five functions one signature so that a single table can drive them. The white reaches
// only the two Lab calls; the others ignore it.
int32_t invoke(Call call, ColorRecord* out, const ColorRecord* in, const ColorRecord* white) {
  switch (call) {
    case Call::kYxy2XYZ:
      return Huet_Yxy2XYZ(out, in);
    case Call::kLab2XYZ:
      return Huet_Lab2XYZ(out, in, white);
    case Call::kXYZ2xy:
      return Huet_XYZ2xy(out, in);
    case Call::kXYZ2Lab:
      return Huet_XYZ2Lab(out, in, white);
    case Call::kTmp2xy:
      return Huet_tmp2xy(out, in);
  }
  // Reached only for a value outside the enumerators. Zero reads as success, so the failure test
  // would report such a case instead of passing it.
  return 0;
}

TEST(HuetConversions, InvalidInputFailsAndLeavesTheOutput) {
  const ColorRecord d65 = whiteOf(0.3127, 0.3290);
  const ColorRecord lab = labRecord(50, 10, 10);
  const ColorRecord xyz = xyzRecord(0.4, 0.3, 0.2);
  const ColorRecord yxy = yxyRecord(1, 0.3, 0.3);
  // Says which pointer is replaced by null; kNone passes all of them, so the failure must then
  // come from the values in the records.
  enum Missing { kNone, kOut, kIn, kWhite };
  // Rows without a null pointer spoil one thing and keep the rest valid. The overflow row has
  // finite inputs, but 1e300 * 0.3 / 1e-300 is far beyond the largest double, so the result needs
  // checking too. In the "sum 0" row, 0.5 - 0.25 - 0.25 is exactly 0 in binary, which leaves
  // nothing to divide by although no single component is zero.
  const struct {
    const char* name;
    Call call;
    ColorRecord in;
    ColorRecord white;
    Missing missing;
  } cases[] = {
      {"Yxy2XYZ null out", Call::kYxy2XYZ, yxy, d65, kOut},
      {"Yxy2XYZ null in", Call::kYxy2XYZ, yxy, d65, kIn},
      {"Yxy2XYZ y = 0", Call::kYxy2XYZ, yxyRecord(1, 0.3, 0), d65, kNone},
      {"Yxy2XYZ NaN x", Call::kYxy2XYZ, yxyRecord(1, kNaN, 0.3), d65, kNone},
      {"Yxy2XYZ infinite Y", Call::kYxy2XYZ, yxyRecord(kInf, 0.3, 0.3), d65, kNone},
      {"Yxy2XYZ overflowing result", Call::kYxy2XYZ, yxyRecord(1e300, 0.3, 1e-300), d65, kNone},
      {"Lab2XYZ null out", Call::kLab2XYZ, lab, d65, kOut},
      {"Lab2XYZ null in", Call::kLab2XYZ, lab, d65, kIn},
      {"Lab2XYZ null white", Call::kLab2XYZ, lab, d65, kWhite},
      {"Lab2XYZ white Y 0", Call::kLab2XYZ, lab, xyzRecord(0.9, 0, 1), kNone},
      {"Lab2XYZ white Y negative", Call::kLab2XYZ, lab, xyzRecord(0.9, -1, 1), kNone},
      {"Lab2XYZ white NaN", Call::kLab2XYZ, lab, xyzRecord(kNaN, 1, 1), kNone},
      {"Lab2XYZ NaN L", Call::kLab2XYZ, labRecord(kNaN, 0, 0), d65, kNone},
      {"Lab2XYZ infinite b", Call::kLab2XYZ, labRecord(50, 0, -kInf), d65, kNone},
      {"XYZ2xy null out", Call::kXYZ2xy, xyz, d65, kOut},
      {"XYZ2xy null in", Call::kXYZ2xy, xyz, d65, kIn},
      {"XYZ2xy sum 0", Call::kXYZ2xy, xyzRecord(0.5, -0.25, -0.25), d65, kNone},
      {"XYZ2xy black", Call::kXYZ2xy, xyzRecord(0, 0, 0), d65, kNone},
      {"XYZ2xy infinite", Call::kXYZ2xy, xyzRecord(kInf, 1, 1), d65, kNone},
      {"XYZ2Lab null out", Call::kXYZ2Lab, xyz, d65, kOut},
      {"XYZ2Lab null in", Call::kXYZ2Lab, xyz, d65, kIn},
      {"XYZ2Lab null white", Call::kXYZ2Lab, xyz, d65, kWhite},
      {"XYZ2Lab white Y 0", Call::kXYZ2Lab, xyz, xyzRecord(0.9, 0, 1), kNone},
      {"XYZ2Lab white X 0", Call::kXYZ2Lab, xyz, xyzRecord(0, 1, 1), kNone},
      {"XYZ2Lab NaN in", Call::kXYZ2Lab, xyzRecord(kNaN, 1, 1), d65, kNone},
      {"tmp2xy null out", Call::kTmp2xy, temperatureRecord(6504), d65, kOut},
      {"tmp2xy null in", Call::kTmp2xy, temperatureRecord(6504), d65, kIn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ColorRecord out = labRecord(7, 8, 9);
    const ColorRecord before = out;
    EXPECT_NE(invoke(c.call, c.missing == kOut ? nullptr : &out, c.missing == kIn ? nullptr : &c.in,
                     c.missing == kWhite ? nullptr : &c.white),
              0);
    // With a null out the function never sees this record, so the comparison matters for the other
    // rows: a function may not write partial results before it finds the bad value.
    EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
  }
}

}  // namespace
