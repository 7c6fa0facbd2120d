// The matrix arithmetic, the three white-point forms, the gain computation and the four commands,
// on the simulated monitors (their journal shows what reached the monitor, their physics what it
// shows afterwards).
#include "monitor/white_point.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge/exports.h"
#include "platform/libHuet_x64.h"
#include "substitutes/devices/devices.h"
#include "support/command_fixture.h"
#include "support/temp_root.h"

namespace vlm {
namespace {

using testing::json;
using testing::methodInfo;
using testing::runCommand;

// {"cause": cause, "result": false}
Value failureAnswer(const char* cause) {
  // Tests compare a whole answer with this one, so a failure that also carried a half-finished xy,
  // ab or prediction would not count as equal.
  Value answer;
  answer["cause"] = cause;
  answer["result"] = false;
  return answer;
}

// The D50 and D65 whites rounded to four decimals. The JSON bodies and kMonitor repeat the same
// numbers as text, so a change here has to be made there too.
constexpr double kD50x = 0.3457;
constexpr double kD50y = 0.3585;
constexpr double kD65x = 0.3127;
constexpr double kD65y = 0.3290;

// The sizes are asserted first so that the loops never index outside the smaller matrix. A failed
// assertion leaves only this helper, so the calling test goes on with its next case. A tolerance
// of 0 demands exact equality.
void expectMatrixNear(const Matrix& actual, const Matrix& expected, double tolerance,
                      const std::string& label) {
  ASSERT_EQ(actual.rows(), expected.rows()) << label;
  ASSERT_EQ(actual.columns(), expected.columns()) << label;
  for (size_t r = 0; r < expected.rows(); ++r) {
    for (size_t c = 0; c < expected.columns(); ++c) {
      EXPECT_NEAR(actual(r, c), expected(r, c), tolerance) << label << " at " << r << "," << c;
    }
  }
}

// ---- Matrix ----

TEST(MatrixTest, Product) {
  struct Case {
    const char* name;
    Matrix left, right, expected;
  };
  // Values are listed row by row. The first product starts with 1*5 + 2*7 = 19 and 1*6 + 2*8 = 22.
  // Small integers are exact in a double, which is why the comparison below can use a tolerance of
  // 0.
  const Case cases[] = {
      {"2x2 by 2x2", Matrix(2, 2, {1, 2, 3, 4}), Matrix(2, 2, {5, 6, 7, 8}),
       Matrix(2, 2, {19, 22, 43, 50})},
      {"identity keeps a column", Matrix::identity(3), Matrix(3, 1, {1, -2, 3}),
       Matrix(3, 1, {1, -2, 3})},
      {"row by column", Matrix(1, 3, {1, 2, 3}), Matrix(3, 1, {4, 5, 6}), Matrix(1, 1, {32})},
      {"column by row", Matrix(3, 1, {1, 2, 3}), Matrix(1, 2, {1, -1}),
       Matrix(3, 2, {1, -1, 2, -2, 3, -3})},
      {"3x3 by 3x1", Matrix(3, 3, {2, 0, 1, 0, 1, 0, 1, 1, 1}), Matrix(3, 1, {1, 2, 3}),
       Matrix(3, 1, {5, 2, 6})},
  };
  for (const Case& c : cases)
    expectMatrixNear(c.left * c.right, c.expected, 0.0, c.name);
  // A 2x3 matrix has three columns but the right side only two rows, so there is no product. In
  // the next line three values cannot fill four cells. Both have to throw rather than read past
  // the data.
  EXPECT_THROW(Matrix(2, 3) * Matrix(2, 3), std::invalid_argument);
  EXPECT_THROW(Matrix(2, 2, {1, 2, 3}), std::invalid_argument);
}

TEST(MatrixTest, Inverse) {
  struct Case {
    const char* name;
    Matrix input;
    std::optional<Matrix> expected;  // when known in closed form
    bool singular;                   // the input comes back unchanged
  };
  // For the tiny pivot the determinant is 1e-20 - 1, which rounds to -1, and that gives the
  // inverse {-1, 1, 1, -1e-20}. In the last case the first column still has a usable pivot and
  // only the second has none, so elimination has already begun when the matrix turns out singular,
  // and the untouched input must still come back.
  const Case cases[] = {
      {"identity", Matrix::identity(3), Matrix::identity(3), false},
      {"diagonal", Matrix(2, 2, {2, 0, 0, 4}), Matrix(2, 2, {0.5, 0, 0, 0.25}), false},
      {"zero pivot needs a row swap", Matrix(2, 2, {0, 1, 1, 0}), Matrix(2, 2, {0, 1, 1, 0}),
       false},
      {"swap in a 3x3", Matrix(3, 3, {0, 2, 0, 1, 0, 0, 0, 0, 4}),
       Matrix(3, 3, {0, 1, 0, 0.5, 0, 0, 0, 0, 0.25}), false},
      // Without taking the larger pivot the tiny one wipes out the second row.
      {"tiny pivot", Matrix(2, 2, {1e-20, 1, 1, 1}), Matrix(2, 2, {-1, 1, 1, -1e-20}), false},
      {"general 3x3", Matrix(3, 3, {4, 7, 2, 3, 6, 1, 2, 5, 3}), std::nullopt, false},
      {"rank one", Matrix(2, 2, {1, 2, 2, 4}), std::nullopt, true},
      {"zero", Matrix(2, 2), std::nullopt, true},
      {"singular in a later column", Matrix(3, 3, {1, 1, 0, 1, 1, 0, 0, 0, 1}), std::nullopt, true},
  };
  for (const Case& c : cases) {
    const Matrix inverse = c.input.inverse();
    // A singular matrix is reported by returning the input, not by an exception. An unchanged
    // result is no proof of singularity, though: the identity and the 2x2 swap matrix are their
    // own inverses.
    if (c.singular) {
      expectMatrixNear(inverse, c.input, 0.0, c.name);
      continue;
    }
    if (c.expected) expectMatrixNear(inverse, *c.expected, 1e-12, c.name);
    // Multiplying back also covers the general 3x3, which has no expected inverse listed. Its
    // determinant is 4*13 - 7*7 + 2*3 = 9, so it is well away from singular.
    expectMatrixNear(c.input * inverse, Matrix::identity(c.input.rows()), 1e-12, c.name);
  }
  // Unlike a singular matrix, one that is not square is a caller's error and throws.
  EXPECT_THROW(Matrix(2, 3).inverse(), std::invalid_argument);
}

// ---- Primary matrix and relative gains ----

ChromaticitySet chromaticitySet(double rx, double ry, double gx, double gy, double bx, double by,
                                double wx, double wy) {
  ChromaticitySet set{};
  set.red.x = rx;
  set.red.y = ry;
  set.green.x = gx;
  set.green.y = gy;
  set.blue.x = bx;
  set.blue.y = by;
  set.white.x = wx;
  set.white.y = wy;
  return set;
}

const ChromaticitySet kSrgb = chromaticitySet(0.64, 0.33, 0.30, 0.60, 0.15, 0.06, kD65x, kD65y);

// The middle row is the luminance share of each primary and adds up to 1 (0.2126 + 0.7152 +
// 0.0722), so all three at full give a white of luminance 1. The tolerance leaves room for the
// four-decimal rounding of the expected values.
TEST(PrimaryMatrixTest, SrgbPrimariesGiveTheKnownMatrix) {
  const Matrix expected(3, 3,
                        {0.4124, 0.3576, 0.1805, 0.2126, 0.7152, 0.0722, 0.0193, 0.1192, 0.9505});
  expectMatrixNear(primaryMatrix(kSrgb), expected, 5e-4, "sRGB");
}

TEST(RelativeGainsTest, Cases) {
  const Matrix srgb = primaryMatrix(kSrgb);
  // Builds the XYZ of a light with red at 1, green at 0.5 and blue at 0.25. Dividing X and Y by
  // the sum X + Y + Z gives its x and y, and relativeGains must find the same three ratios again
  // from those two numbers alone.
  const Matrix quarter = srgb * Matrix(3, 1, {1.0, 0.5, 0.25});
  const double sum = quarter(0, 0) + quarter(1, 0) + quarter(2, 0);
  // The set reports a white beyond the red-green edge, so blue takes light away from it; at this
  // target every gain comes out negative.
  const ChromaticitySet outside = chromaticitySet(0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.45, 0.52);
  // Turning x and y into XYZ divides by y, so a reported white with y of 0 has no finite XYZ and
  // no usable matrix follows from it.
  const ChromaticitySet flatWhite = chromaticitySet(0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3, 0.0);
  struct Case {
    const char* name;
    Matrix primaries;
    double x, y;
    // Zeros and nothing are different answers. A target with x or y of 0 gives three zeros, which
    // setGain turns into the minimum gain, while nothing means that no gains could be worked out
    // at all.
    std::optional<std::array<double, 3>> expected;
  };
  const Case cases[] = {
      {"the native white", srgb, kD65x, kD65y, std::array<double, 3>{1, 1, 1}},
      {"the largest becomes 1", srgb, quarter(0, 0) / sum, quarter(1, 0) / sum,
       std::array<double, 3>{1, 0.5, 0.25}},
      {"x of 0", srgb, 0.0, 0.3, std::array<double, 3>{0, 0, 0}},
      {"y of 0", srgb, 0.3, 0.0, std::array<double, 3>{0, 0, 0}},
      {"no positive gain", primaryMatrix(outside), 0.0884678747940691, -0.03434925864909406,
       std::nullopt},
      {"a white with y of 0", primaryMatrix(flatWhite), kD50x, kD50y, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto gains = relativeGains(c.primaries, c.x, c.y);
    ASSERT_EQ(gains.has_value(), c.expected.has_value()) << c.name;
    // The assertion above has shown that both sides agree on having a value, so this one test also
    // guards the dereference of the expected gains.
    if (!gains) continue;
    for (size_t i = 0; i < 3; ++i)
      EXPECT_NEAR((*gains)[i], (*c.expected)[i], 1e-12) << c.name;
  }
}

TEST(GainFromRelativeTest, RoundsHalfUpAndStaysInTheRange) {
  struct Case {
    double relative;
    // The maximum comes before the minimum, here as in the call, so {0.5, 900, 100} means a range
    // of 100..900.
    int32_t maximum, minimum;
    uint32_t expected;
  };
  const Case cases[] = {
      {1.0, 1000, 0, 1000},     {0.5, 1000, 0, 500}, {0.25, 1000, 0, 250},  {0.0005, 1000, 0, 1},
      {0.0004, 1000, 0, 0},     {0.0, 1000, 0, 0},   {0.0, 900, 100, 100},  {0.5, 900, 100, 500},
      {0.999, 900, 100, 899},   {-0.2, 1000, 0, 0},  {-0.2, 900, 100, 100}, {-50.0, 900, 100, 100},
      {0.9999999, 255, 0, 255},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gainFromRelative(c.relative, c.maximum, c.minimum), c.expected)
        << c.relative << " in " << c.minimum << ".." << c.maximum;
  }
}

// ---- White points ----

struct Xy {
  double x, y;
};

// A missing member reads as -1, which is far from the chromaticities expected here, so it fails
// the comparison instead of passing for a small number.
Xy xyOf(const Value& answer) {
  return {answer.get("xy").get("x").asDouble(-1), answer.get("xy").get("y").asDouble(-1)};
}

TEST(WhitePointTest, Forms) {
  // What the colour library itself gives for D50 against D65, to check the forms agree.
  const Value d50 = GetWhitePointFrom_xy(kD50x, kD50y, kD65x, kD65y);
  ASSERT_TRUE(d50.get("result").asFlag()) << kestrajson::toText(d50);
  // These two values are fed back through the ab form below, which has to return to the xy they
  // came from. They also serve as the yardstick for the temperature form.
  const double a50 = d50.get("ab").get("a").asDouble();
  const double b50 = d50.get("ab").get("b").asDouble();
  EXPECT_GT(b50, 5.0);  // D50 is yellower than D65

  struct Case {
    const char* name;
    // Each case holds a call that runs only in the loop. The round-trip case captures a50 and b50
    // by reference, which works because both live until the end of the test.
    std::function<Value()> run;
    Xy xy;
    double a, b;
    // The two pairs have different scales, so each has its own tolerance. The round trips must
    // agree to 1e-9, while a temperature gives only an approximate D50 and gets 2e-4 in xy and 0.2
    // in a*, b*.
    double xyTolerance, abTolerance;
  };
  // clang-format off
  const Case cases[] = {
      {"ab of 0 gives the base", [] { return GetWhitePointFrom_ab(0, 0, kD65x, kD65y); },
       {kD65x, kD65y}, 0, 0, 1e-9, 1e-9},
      {"xy of the base gives ab of 0",
       [] { return GetWhitePointFrom_xy(kD65x, kD65y, kD65x, kD65y); }, {kD65x, kD65y}, 0, 0, 1e-9,
       1e-9},
      {"ab back to xy", [&] { return GetWhitePointFrom_ab(a50, b50, kD65x, kD65y); },
       {kD50x, kD50y}, a50, b50, 1e-9, 1e-9},
      // D50 by its temperature, as published; its a*, b* lie close to those of the rounded D50.
      {"temperature", [] { return GetWhitePointFrom_temperature(5003, kD65x, kD65y); },
       {0.34567, 0.35850}, a50, b50, 2e-4, 0.2},
  };
  // clang-format on
  for (const Case& c : cases) {
    const Value answer = c.run();
    ASSERT_TRUE(answer.get("result").asFlag()) << c.name << ": " << kestrajson::toText(answer);
    EXPECT_NEAR(xyOf(answer).x, c.xy.x, c.xyTolerance) << c.name;
    EXPECT_NEAR(xyOf(answer).y, c.xy.y, c.xyTolerance) << c.name;
    EXPECT_NEAR(answer.get("ab").get("a").asDouble(), c.a, c.abTolerance) << c.name;
    EXPECT_NEAR(answer.get("ab").get("b").asDouble(), c.b, c.abTolerance) << c.name;
    // The cause member belongs to failures only, so its presence alone would mislead a caller that
    // looks for it.
    EXPECT_FALSE(answer.has("cause")) << c.name;
  }
}

TEST(WhitePointTest, Failures) {
  struct Case {
    std::function<Value()> run;
    const char* cause;
  };
  // Each call spoils one input, so the message shows which step gave up. The 1e308 is a finite
  // number that is nevertheless too large to convert. Temperatures of 1000 and 30000 are refused
  // on either side of the accepted 5003, and the greatest 32-bit value must be refused as well and
  // not wrap round to something usable.
  const Case cases[] = {
      {[] { return GetWhitePointFrom_ab(0, 0, 0.3, 0.0); },
       "Error: Failed to get base XYZ (in GetWhitePointFrom_ab)"},
      {[] { return GetWhitePointFrom_ab(1e308, 0, kD65x, kD65y); },
       "Error: Failed to get target XYZ (in GetWhitePointFrom_ab)"},
      {[] { return GetWhitePointFrom_xy(0.3, 0.0, kD65x, kD65y); },
       "Error: Failed to get target XYZ (in GetWhitePointFrom_xy)"},
      {[] { return GetWhitePointFrom_xy(kD50x, kD50y, 0.0, 0.0); },
       "Error: Failed to get base XYZ (in GetWhitePointFrom_xy)"},
      {[] { return GetWhitePointFrom_temperature(1000, kD65x, kD65y); },
       "Error: Failed to get target xy (in GetWhitePointFrom_temperature)"},
      {[] { return GetWhitePointFrom_temperature(30000, kD65x, kD65y); },
       "Error: Failed to get target xy (in GetWhitePointFrom_temperature)"},
      {[] { return GetWhitePointFrom_temperature(4294967295u, kD65x, kD65y); },
       "Error: Failed to get target xy (in GetWhitePointFrom_temperature)"},
      // A good temperature against a bad base fails with the chromaticity form's message.
      {[] { return GetWhitePointFrom_temperature(5003, 0.3, 0.0); },
       "Error: Failed to get base XYZ (in GetWhitePointFrom_xy)"},
  };
  for (const Case& c : cases) {
    const Value answer = c.run();
    EXPECT_EQ(answer, failureAnswer(c.cause)) << kestrajson::toText(answer);
  }
}

// ---- Gains on the simulated monitors ----

constexpr const char* kSerial = "11111111";
// Serial and product together name the monitor. kMonitor and the command bodies spell both out as
// text, so all of them have to change together.
constexpr const char* kProduct = "KV272W";
const MonitorId kGainMonitor{.serial = kSerial, .product = kProduct};

// One monitor with a gain range of 100..900, all gains at 600, wide native primaries and a D65
// white; every case gets its own data root and so its own devices.
constexpr const char* kMonitor = R"({"monitors":[{"serial":"11111111","product":"KV272W",
  "supported":{"flavor":true,"mode":true},"gainRange":{"min":100,"max":900},
  "gains":{"red":600,"green":600,"blue":600},
  "primaries":{"red":{"x":0.68,"y":0.315},"green":{"x":0.21,"y":0.715},
               "blue":{"x":0.15,"y":0.055},"white":{"x":0.3127,"y":0.3290}},
  "luminance":120,"blackLuminance":0.12}],
  "screens":[{"name":"DISPLAY1","monitor":{"serial":"11111111","product":"KV272W"}}]})";

// Tests read the simulated monitor directly to judge what setGain and the commands did to it. The
// expected gains below follow from the range of 100..900 and the starting value of 600 in
// kMonitor.
class GainTest : public ::testing::Test {
 protected:
  // Some tests call this again inside their loops to put the gains back to 600 between cases.
  // Called that way, a failed assertion leaves only SetUp and not the test.
  void SetUp() override {
    ASSERT_EQ(VlmDevicesReset(), 0);
    ASSERT_EQ(VlmDevicesLoad(kMonitor), 0) << VlmDevicesLoadError();
    // The journal is emptied last so that it holds nothing from the loading when a test begins.
    VlmDevicesClearJournal();
  }
  void TearDown() override { VlmDevicesReset(); }

  static std::array<uint32_t, 3> gains() {
    // A monitor that is not found reads as three zeros. No case expects a gain below 100, so the
    // comparison then fails plainly.
    const auto monitor = devices::monitorState(kSerial, kProduct);
    return monitor ? monitor->gains : std::array<uint32_t, 3>{};
  }
  // The target whose relative gains are these, by the devices' own physics.
  static Xy targetFor(const std::array<double, 3>& relative) {
    // Needs the monitor that SetUp loads, as the state is dereferenced directly. The chromaticity
    // drops the brightness and keeps only the ratios, so the largest relative gain should be 1 if
    // the values are to come back unchanged from setGain.
    const auto monitor = devices::monitorState(kSerial, kProduct);
    const auto n = devices::primaryMatrix(monitor->native);
    const devices::Xy xy = devices::chromaticity(devices::multiply(*n, relative));
    return {xy.x, xy.y};
  }
  static std::vector<std::string> gainCalls() {
    std::vector<std::string> calls;
    for (const std::string& line : devices::journal()) {
      // Searching backwards from position 0 matches only at the start of the line. Calls that were
      // made to fail are counted too, so the number tells how far setGain got and not how many
      // gains changed.
      if (line.rfind("TarnSetGain", 0) == 0) calls.push_back(line);
    }
    return calls;
  }

  testing::TempDataRoot root_;
};

TEST_F(GainTest, CallsInOrderAndTheGainsTheyCarry) {
  struct Case {
    const char* name;
    Xy target;
    std::array<uint32_t, 3> sent;
  };
  // With a range of 100..900, relative 0.5 becomes 100 + 400 = 500 and 0.25 becomes 100 + 200 =
  // 300. Relative 0.0005 becomes 100.4 and rounds to the minimum.
  const Case cases[] = {
      {"the native white", {kD65x, kD65y}, {900, 900, 900}},
      {"relative 1, 0.5, 0.25", targetFor({1.0, 0.5, 0.25}), {900, 500, 300}},
      {"relative 0.5, 1, 0.0005", targetFor({0.5, 1.0, 0.0005}), {500, 900, 100}},
      {"x of 0 gives the minimum", {0.0, 0.33}, {100, 100, 100}},
      // Beyond the red primary green and blue would need negative gains: they stay at the
      // minimum instead of wrapping into huge unsigned numbers.
      {"outside the gamut", {0.70, 0.30}, {900, 100, 100}},
  };
  for (const Case& c : cases) {
    // Only the journal starts afresh. The gains stay as the previous case left them, so the cases
    // also show that the result does not depend on the current gains: the third starts from 900,
    // 500, 300 and still sends 500, 900, 100.
    VlmDevicesClearJournal();
    const Value answer = setGain(kGainMonitor, c.target.x, c.target.y);
    ASSERT_TRUE(answer.get("result").asFlag()) << c.name << ": " << kestrajson::toText(answer);
    const std::string prefix = std::string(kSerial) + " " + kProduct + " ";
    // The last number of a gain call is the channel: 0 red, 1 green, 2 blue. The primaries and the
    // range must be read before anything is set, and the gains are read back only after all three
    // are set. Comparing the whole journal also rules out extra calls.
    const std::vector<std::string> expected = {
        "TarnGetSystemChromaticity " + std::string(kSerial) + " " + kProduct,
        "TarnGetRangeGain " + std::string(kSerial) + " " + kProduct,
        "TarnSetGain " + prefix + std::to_string(c.sent[0]) + " 0",
        "TarnSetGain " + prefix + std::to_string(c.sent[1]) + " 1",
        "TarnSetGain " + prefix + std::to_string(c.sent[2]) + " 2",
        "TarnGetGain " + prefix + "0",
        "TarnGetGain " + prefix + "1",
        "TarnGetGain " + prefix + "2",
    };
    EXPECT_EQ(devices::journal(), expected) << c.name;
    EXPECT_EQ(gains(), c.sent) << c.name;
  }
}

TEST_F(GainTest, PredictionFollowsTheReportedGains) {
  struct Case {
    const char* name;
    Xy target;
    Xy predicted;
    double tolerance;
  };
  // The gains are whole numbers, so one step is 1/800 of the range and a target such as D50 is met
  // only approximately; hence 1e-3. The native white puts all three at exactly 900 and needs no
  // such allowance. For x of 0 all gains sit at the minimum and the prediction must be exactly 0,
  // 0.
  const Case cases[] = {
      {"x of 0 predicts 0, 0", {0.0, 0.33}, {0.0, 0.0}, 0.0},
      {"a reachable target", {kD50x, kD50y}, {kD50x, kD50y}, 1e-3},
      {"the native white", {kD65x, kD65y}, {kD65x, kD65y}, 1e-9},
  };
  for (const Case& c : cases) {
    const Value answer = setGain(kGainMonitor, c.target.x, c.target.y);
    ASSERT_TRUE(answer.get("result").asFlag()) << c.name;
    // The fallback of -1 matters for the first case: if a missing member read as 0, it would pass
    // for the expected prediction.
    EXPECT_NEAR(answer.get("x").asDouble(-1), c.predicted.x, c.tolerance) << c.name;
    EXPECT_NEAR(answer.get("y").asDouble(-1), c.predicted.y, c.tolerance) << c.name;
    // Exactly result, x and y, with nothing else beside them.
    EXPECT_EQ(answer.size(), 3u) << c.name;
  }
}

TEST_F(GainTest, LibraryFailuresAnswerTheirMessageAndKeepWhatWasSet) {
  const Xy target = targetFor({1.0, 0.5, 0.25});  // sends 900, 500, 300
  struct Case {
    const char* function;
    // Which call of the function fails, counted from 1. TarnSetGain and TarnGetGain run once for
    // each channel, so the count selects red, green or blue.
    int32_t nth;
    const char* cause;
    std::array<uint32_t, 3> after;
    size_t gainCalls;
  };
  // Nothing is rolled back. When the second TarnSetGain fails, red is already 900, green keeps its
  // 600 and blue is never tried, which makes two calls. A failure while reading back comes after
  // all three gains were set, so the answer is a failure although the monitor holds the new gains.
  const Case cases[] = {
      {"TarnGetSystemChromaticity",
       1,
       "Error while getting system chromaticity. (TarnGetSystemChromaticity)",
       {600, 600, 600},
       0},
      {"TarnGetRangeGain",
       1,
       "Error while getting range of gain. (TarnGetRangeGain)",
       {600, 600, 600},
       0},
      {"TarnSetGain", 1, "Error while setting R gain. (TarnSetGain)", {600, 600, 600}, 1},
      {"TarnSetGain", 2, "Error while setting G gain. (TarnSetGain)", {900, 600, 600}, 2},
      {"TarnSetGain", 3, "Error while setting B gain. (TarnSetGain)", {900, 500, 600}, 3},
      {"TarnGetGain", 1, "Error while getting R gain. (TarnGetGain)", {900, 500, 300}, 3},
      {"TarnGetGain", 2, "Error while getting G gain. (TarnGetGain)", {900, 500, 300}, 3},
      {"TarnGetGain", 3, "Error while getting B gain. (TarnGetGain)", {900, 500, 300}, 3},
  };
  for (const Case& c : cases) {
    // The case before has left its gains on the monitor, and the expected values count from 600.
    // The failure is scheduled afterwards because SetUp resets the devices.
    SetUp();
    VlmDevicesFailCall(c.function, kVlmNotConnected, c.nth);
    const Value answer = setGain(kGainMonitor, target.x, target.y);
    EXPECT_EQ(answer, failureAnswer(c.cause))
        << c.function << " " << c.nth << ": " << kestrajson::toText(answer);
    EXPECT_EQ(gains(), c.after) << c.function << " " << c.nth;
    EXPECT_EQ(gainCalls().size(), c.gainCalls) << c.function << " " << c.nth;
  }
}

// ---- Commands ----

TEST_F(GainTest, CommandsReadTheirMembersWithDefaults) {
  // The answer when the serial and product match no monitor. The library is still called and fails
  // at its first step, so these cases expect a journal that is not empty.
  const Value notReached =
      failureAnswer("Error while getting system chromaticity. (TarnGetSystemChromaticity)");
  // A body without usable members leaves target and base both without numbers. The message names
  // the target, which shows that the target is checked before the base.
  const Value xyFailure =
      failureAnswer("Error: Failed to get target XYZ (in GetWhitePointFrom_xy)");
  const Value temperatureFailure =
      failureAnswer("Error: Failed to get target xy (in GetWhitePointFrom_temperature)");
  struct Case {
    const char* name;
    testing::ExportFunction command;
    std::string body;
    std::optional<Value> expected;  // nothing: a white point with result true
    // Judged by the journal: a case that must not touch the monitor has to leave it completely
    // empty.
    bool reachesMonitor;
  };
  // Reading is lenient: numbers may come as texts, a serial may come as a number, and an apply of
  // 1 counts as true. An option that is not an object is ignored even when a monitor is named, and
  // an option without apply does not apply. A temperature of 5003.4 is accepted, while -5003 must
  // fail and not lose its sign or wrap.
  const Case cases[] = {
      {"body not an object", ::Lab_xy, "hello", xyFailure, false},
      {"body an array", ::Lab_xy, "[0.3457,0.3585]", xyFailure, false},
      {"no body", ::SetGainFromWhitePoint, "", notReached, true},
      {"numbers as texts", ::Lab_xy,
       R"({"x":"0.3457","y":"0.3585","base_x":0.3127,"base_y":0.329})", std::nullopt, false},
      {"option not an object", ::Lab_xy,
       R"({"serial":"11111111","product":"KV272W","x":0.3457,"y":0.3585,"base_x":0.3127,)"
       R"("base_y":0.329,"option":true})",
       std::nullopt, false},
      {"apply false", ::Lab_ab, R"({"a":0,"b":0,"base_x":0.3127,"base_y":0.329,"option":{}})",
       std::nullopt, false},
      {"apply as a number, no monitor named", ::Lab_ab,
       R"({"a":0,"b":0,"base_x":0.3127,"base_y":0.329,"option":{"apply":1}})", notReached, true},
      {"temperature as a word", ::Lab_temperature,
       R"({"temperature":"warm","base_x":0.3127,"base_y":0.329})", temperatureFailure, false},
      {"negative temperature", ::Lab_temperature,
       R"({"temperature":-5003,"base_x":0.3127,"base_y":0.329})", temperatureFailure, false},
      {"temperature as a real", ::Lab_temperature,
       R"({"temperature":5003.4,"base_x":0.3127,"base_y":0.329})", std::nullopt, false},
      {"serial as a number reads as its text", ::SetGainFromWhitePoint,
       R"({"serial":11111111,"product":"KV272W","x":0.3127,"y":0.329})",
       json(R"({"result":true,"x":0.3127,"y":0.329})"), true},
      {"serial null", ::SetGainFromWhitePoint,
       R"({"serial":null,"product":"KV272W","x":0.3,"y":0.3})", notReached, true},
  };
  for (const Case& c : cases) {
    VlmDevicesClearJournal();
    const testing::CommandOutcome outcome = runCommand(c.command, methodInfo("put"), "", c.body);
    // A command that fails still answers with status 200 and no error. The failure is told by the
    // result and cause inside the value.
    ASSERT_EQ(outcome.status, 200) << c.name;
    EXPECT_TRUE(outcome.error().isNull()) << c.name;
    const Value& value = outcome.value();
    // The expected value selects the check: one with an x is a gain prediction, any other is a
    // failure compared exactly, and none stands for a white point answer.
    if (c.expected && c.expected->has("x")) {
      // The prediction is computed, so compare it with a tolerance.
      EXPECT_TRUE(value.get("result").asFlag()) << c.name << ": " << outcome.text;
      EXPECT_NEAR(value.get("x").asDouble(), c.expected->get("x").asDouble(), 1e-9) << c.name;
      EXPECT_NEAR(value.get("y").asDouble(), c.expected->get("y").asDouble(), 1e-9) << c.name;
    } else if (c.expected) {
      EXPECT_EQ(value, *c.expected) << c.name << ": " << outcome.text;
    } else {
      EXPECT_TRUE(value.get("result").asFlag()) << c.name << ": " << outcome.text;
      EXPECT_TRUE(value.get("xy").isObject()) << c.name;
      EXPECT_TRUE(value.get("ab").isObject()) << c.name;
    }
    EXPECT_EQ(!devices::journal().empty(), c.reachesMonitor) << c.name;
  }
}

TEST_F(GainTest, ApplyAnswersTheGainFailureInsteadOfTheWhitePoint) {
  // The second TarnSetGain carries green. The white point itself can be computed here, so the test
  // shows that a failed apply replaces an answer that was otherwise good.
  VlmDevicesFailCall("TarnSetGain", kVlmNotConnected, 2);
  const testing::CommandOutcome outcome =
      runCommand(::Lab_xy, methodInfo("put"), "",
                 R"({"serial":"11111111","product":"KV272W","x":0.3457,"y":0.3585,"base_x":0.3127,)"
                 R"("base_y":0.329,"option":{"apply":true}})");
  EXPECT_EQ(outcome.value(), failureAnswer("Error while setting G gain. (TarnSetGain)"));
  EXPECT_EQ(gains()[0], 900u);  // red was changed before green failed
}

TEST_F(GainTest, ASetThatGivesNoGainsSetsNothing) {
  // The call answers success but leaves the set as it was (all zero): the gains come out as no
  // numbers, which must never reach the monitor.
  VlmDevicesFailCall("TarnGetSystemChromaticity", 0, 1);
  const Value answer = setGain(kGainMonitor, kD50x, kD50y);
  // Converting a NaN to an integer is undefined in C++, so the gains have to be rejected before
  // they are turned into whole numbers. That is also why no gain call may appear in the journal.
  EXPECT_EQ(answer, failureAnswer(kUnreachableWhiteMessage)) << kestrajson::toText(answer);
  EXPECT_TRUE(gainCalls().empty());
  EXPECT_EQ(gains(), (std::array<uint32_t, 3>{600, 600, 600}));
}

// Applying a D50 paper white moves the white the monitor shows onto it, for every form.
TEST_F(GainTest, ApplyingD50MovesTheShownWhiteOntoIt) {
  // The ab form needs the a* and b* of D50, so they are taken from the xy form and written into
  // its body. That way all three commands aim at the same white.
  const Value d50 = GetWhitePointFrom_xy(kD50x, kD50y, kD65x, kD65y);
  const std::string a = kestrajson::toText(d50.get("ab").get("a"));
  const std::string b = kestrajson::toText(d50.get("ab").get("b"));
  // Fragments without braces, joined with commas into the bodies below.
  const std::string monitor = R"("serial":"11111111","product":"KV272W","option":{"apply":true})";
  const std::string base = R"("base_x":0.3127,"base_y":0.329)";
  struct Case {
    const char* name;
    testing::ExportFunction command;
    std::string body;
  };
  const Case cases[] = {
      {"Lab_ab", ::Lab_ab, "{" + monitor + "," + base + ",\"a\":" + a + ",\"b\":" + b + "}"},
      {"Lab_temperature", ::Lab_temperature, "{" + monitor + "," + base + ",\"temperature\":5003}"},
      {"Lab_xy", ::Lab_xy, "{" + monitor + "," + base + ",\"x\":0.3457,\"y\":0.3585}"},
  };
  for (const Case& c : cases) {
    // Every form must start from the monitor's own D65 white. Without this the second form would
    // find D50 already in place and prove nothing.
    SetUp();
    const auto before = devices::measuredWhite(kSerial, kProduct);
    ASSERT_TRUE(before);
    // Makes sure there is a shift to observe: D65 and D50 lie 0.033 apart in x, far more than the
    // 1e-3 allowed at the end.
    EXPECT_GT(std::fabs(before->xy.x - kD50x), 0.01) << c.name;

    const testing::CommandOutcome outcome = runCommand(c.command, methodInfo("put"), "", c.body);
    ASSERT_EQ(outcome.status, 200) << c.name;
    const Value& value = outcome.value();
    ASSERT_TRUE(value.get("result").asFlag()) << c.name << ": " << outcome.text;
    // The white point answer, not the gain answer.
    EXPECT_TRUE(value.get("ab").isObject()) << c.name;
    EXPECT_FALSE(value.has("x")) << c.name;
    EXPECT_NEAR(xyOf(value).x, kD50x, 2e-4) << c.name;
    EXPECT_NEAR(xyOf(value).y, kD50y, 2e-4) << c.name;

    // The white is measured by the devices' own physics and not taken from the prediction.
    // Whole-number gains reach D50 only approximately, so the tolerance is wider than for the
    // computed answer.
    const auto after = devices::measuredWhite(kSerial, kProduct);
    ASSERT_TRUE(after);
    EXPECT_NEAR(after->xy.x, kD50x, 1e-3) << c.name;
    EXPECT_NEAR(after->xy.y, kD50y, 1e-3) << c.name;
  }
}

}  // namespace
}  // namespace vlm
