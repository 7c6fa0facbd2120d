// Target white points from the three forms the user interface sends, and the gains that put the
// monitor's white there. Colour conversions are the colour library's; the gain arithmetic is ours.
#include "monitor/white_point.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "platform/libHuet_x64.h"
#include "platform/libTarnis_x64.h"

namespace vlm {

// ---- Matrix ----

Matrix::Matrix(size_t rows, size_t columns)
    : rows_(rows), columns_(columns), values_(rows * columns, 0.0) {}

Matrix::Matrix(size_t rows, size_t columns, std::vector<double> values)
    : rows_(rows), columns_(columns), values_(std::move(values)) {
  // The check reads values_ rather than the parameter, because the parameter has already been
  // moved from in the initialiser list.
  if (values_.size() != rows * columns) throw std::invalid_argument("Matrix: wrong value count");
}

Matrix Matrix::identity(size_t size) {
  Matrix result(size, size);
  for (size_t i = 0; i < size; ++i)
    result(i, i) = 1.0;
  return result;
}

Matrix Matrix::operator*(const Matrix& other) const {
  if (columns_ != other.rows_) throw std::invalid_argument("Matrix: inner sizes differ");
  // With columns_ as the shared inner size, a 3 x 3 matrix times a 3 x 1 matrix gives a 3 x 1
  // column, which is how the colour code below applies a matrix to a vector.
  Matrix result(rows_, other.columns_);
  for (size_t r = 0; r < rows_; ++r) {
    for (size_t c = 0; c < other.columns_; ++c) {
      double sum = 0.0;
      for (size_t k = 0; k < columns_; ++k)
        sum += (*this)(r, k) * other(k, c);
      result(r, c) = sum;
    }
  }
  return result;
}

Matrix Matrix::inverse() const {
  if (rows_ != columns_) throw std::invalid_argument("Matrix: inverse of a non-square matrix");
  const size_t n = rows_;
  // Row operations that turn work into the identity are applied to result as well, which starts as
  // the identity and so ends as the inverse. Working on a copy leaves this object intact for the
  // singular case, which returns it.
  Matrix work = *this;
  Matrix result = identity(n);
  for (size_t j = 0; j < n; ++j) {
    size_t pivot = j;
    double largest = std::fabs(work(j, j));
    // Rows above j already hold finished pivots, so the search looks from the diagonal downwards.
    // For {0, 1; 1, 0} the diagonal of column 0 is 0, row 1 offers 1, and the rows are swapped
    // before the division.
    for (size_t r = j + 1; r < n; ++r) {
      const double candidate = std::fabs(work(r, j));
      if (candidate > largest) {
        largest = candidate;
        pivot = r;
      }
    }
    // Callers rely on getting the matrix back rather than an error (see the header).
    if (largest == 0.0) return *this;
    if (pivot != j) {
      for (size_t c = 0; c < n; ++c) {
        std::swap(work(j, c), work(pivot, c));
        std::swap(result(j, c), result(pivot, c));
      }
    }
    // The divisor is copied first, since work(j, j) itself becomes 1 within the loop while later
    // columns still need the old value.
    const double divisor = work(j, j);
    for (size_t c = 0; c < n; ++c) {
      work(j, c) /= divisor;
      result(j, c) /= divisor;
    }
    // Column j is cleared above the pivot as well as below it, so no back substitution is needed
    // afterwards.
    for (size_t r = 0; r < n; ++r) {
      if (r == j) continue;
      // Kept in a local because work(r, j) is overwritten at c == j, before the rest of the row
      // has been reduced.
      const double factor = work(r, j);
      if (factor == 0.0) continue;
      for (size_t c = 0; c < n; ++c) {
        work(r, c) -= factor * work(j, c);
        result(r, c) -= factor * result(j, c);
      }
    }
  }
  return result;
}

Matrix primaryMatrix(const ChromaticitySet& set) {
  const ColorRecord* primaries[3] = {&set.red, &set.green, &set.blue};
  Matrix m(3, 3);
  for (size_t i = 0; i < 3; ++i) {
    m(0, i) = primaries[i]->x;
    m(1, i) = primaries[i]->y;
    m(2, i) = 1.0 - primaries[i]->x - primaries[i]->y;
  }
  const double xw = set.white.x;
  const double yw = set.white.y;
  // Dividing by y brings the white to Y = 1: x 0.3127, y 0.3290 gives about 0.950, 1, 1.089. A
  // white y of 0 gives no number here, which spreads through the matrix until relativeGains
  // answers nothing.
  const Matrix white(3, 1, {xw / yw, yw / yw, (1.0 - xw - yw) / yw});
  // Solves M * S = W for the amount of each primary that together make up the white.
  const Matrix scale = m.inverse() * white;
  // Each column takes its own primary's scale, so that full drive on all three channels (1, 1, 1)
  // adds up to exactly the white.
  for (size_t r = 0; r < 3; ++r) {
    for (size_t c = 0; c < 3; ++c)
      m(r, c) *= scale(c, 0);
  }
  return m;
}

std::optional<std::array<double, 3>> relativeGains(const Matrix& primaries, double x, double y) {
  std::array<double, 3> gains{};
  // This is a filled result of three zeros, not an empty one, so setGain carries on and sends the
  // range minimum to each channel.
  if (x == 0.0 || y == 0.0) return gains;
  // The target vector sums to 1 instead of having Y = 1. That is enough, because the division by
  // the largest element below removes any common factor.
  const Matrix g = primaries.inverse() * Matrix(3, 1, {x, y, 1.0 - x - y});
  // Starting from 0 means a negative element cannot become the largest, so a result without a
  // positive element is caught after the loop.
  double largest = 0.0;
  for (size_t i = 0; i < 3; ++i) {
    // Scaling by 1 / 0 (or by no number) would send no numbers to the monitor.
    if (!std::isfinite(g(i, 0))) return std::nullopt;
    largest = std::max(largest, g(i, 0));
  }
  if (!(largest > 0.0)) return std::nullopt;
  // Elements 0.8, 1.0 and 1.25 become 0.64, 0.8 and 1. A negative element beside a positive one
  // stays negative here and is raised to the minimum by gainFromRelative.
  for (size_t i = 0; i < 3; ++i)
    gains[i] = g(i, 0) * (1.0 / largest);
  return gains;
}

uint32_t gainFromRelative(double relative, int32_t maximum, int32_t minimum) {
  const double low = minimum;
  const double high = std::max(maximum, minimum);
  // Adding 0.5 before truncation rounds to the nearest step for gains of 0 or more: in a range of
  // 0 to 255, 0.64 gives 163.7 and so 163. A relative gain of 1 gives 255.5, which the upper limit
  // brings back to 255.
  double gain = (double(maximum) - double(minimum)) * relative + low + 0.5;
  // Clamping in floating point first also keeps the conversion below defined.
  if (!(gain >= low)) gain = low;
  if (gain > high) gain = high;
  // The step through int64_t keeps a negative gain defined, as converting a negative double
  // straight to an unsigned type is not. A gain of -10 is sent as 4294967286.
  return static_cast<uint32_t>(static_cast<int64_t>(std::trunc(gain)));
}

// ---- White points ----

namespace {

Value failure(const char* cause) {
  Value answer;
  answer["cause"] = cause;
  answer["result"] = false;
  return answer;
}

Value whitePoint(double a, double b, double x, double y) {
  Value answer;
  answer["ab"]["a"] = a;
  answer["ab"]["b"] = b;
  answer["result"] = true;
  answer["xy"]["x"] = x;
  answer["xy"]["y"] = y;
  return answer;
}

// A chromaticity record at the reference luminance Y = 1.
ColorRecord chromaticity(double x, double y) {
  // Value initialisation zeroes the slots that belong to the library, as the record's contract
  // asks.
  ColorRecord record{};
  record.luminance = 1.0;
  record.x = x;
  record.y = y;
  return record;
}

// At L* 100 an offset of a* 0, b* 0 is the base white itself, so a* and b* express a pure colour
// shift from it.
constexpr double kReferenceLightness = 100.0;

}  // namespace

Value GetWhitePointFrom_ab(double a, double b, double baseX, double baseY) {
  const ColorRecord base = chromaticity(baseX, baseY);
  ColorRecord baseXyz{};
  if (Huet_Yxy2XYZ(&baseXyz, &base) != 0) {
    return failure("Error: Failed to get base XYZ (in GetWhitePointFrom_ab)");
  }
  ColorRecord lab{};
  lab.L = kReferenceLightness;
  lab.a = a;
  lab.b = b;
  // The base XYZ serves as the reference white of the Lab conversion, so it has to be computed
  // first.
  ColorRecord targetXyz{};
  if (Huet_Lab2XYZ(&targetXyz, &lab, &baseXyz) != 0) {
    return failure("Error: Failed to get target XYZ (in GetWhitePointFrom_ab)");
  }
  ColorRecord target{};
  if (Huet_XYZ2xy(&target, &targetXyz) != 0) {
    return failure("Error: Failed to get target xy (in GetWhitePointFrom_ab)");
  }
  // The a* and b* go back exactly as they were requested; the chromaticity is the computed part.
  return whitePoint(a, b, target.x, target.y);
}

Value GetWhitePointFrom_xy(double x, double y, double baseX, double baseY) {
  const ColorRecord target = chromaticity(x, y);
  ColorRecord targetXyz{};
  if (Huet_Yxy2XYZ(&targetXyz, &target) != 0) {
    return failure("Error: Failed to get target XYZ (in GetWhitePointFrom_xy)");
  }
  const ColorRecord base = chromaticity(baseX, baseY);
  ColorRecord baseXyz{};
  if (Huet_Yxy2XYZ(&baseXyz, &base) != 0) {
    return failure("Error: Failed to get base XYZ (in GetWhitePointFrom_xy)");
  }
  // Target and base both have Y = 1, so the target's L* is 100 and its a* and b* can be compared
  // with those given to GetWhitePointFrom_ab.
  ColorRecord lab{};
  if (Huet_XYZ2Lab(&lab, &targetXyz, &baseXyz) != 0) {
    return failure("Error: Failed to get Lab (in GetWhitePointFrom_xy)");
  }
  return whitePoint(lab.a, lab.b, x, y);
}

Value GetWhitePointFrom_temperature(uint32_t temperature, double baseX, double baseY) {
  ColorRecord in{};
  // Kelvin beyond the signed range wrap negative, which the library refuses like any other
  // temperature outside its range.
  in.temperature = static_cast<int32_t>(temperature);
  ColorRecord target{};
  if (Huet_tmp2xy(&target, &in) != 0) {
    return failure("Error: Failed to get target xy (in GetWhitePointFrom_temperature)");
  }
  return GetWhitePointFrom_xy(target.x, target.y, baseX, baseY);
}

// ---- Gains ----

namespace {

// Indexed by the channel number passed to TarnSetGain and TarnGetGain, which also matches the red,
// green, blue column order of the primary matrix.
constexpr const char* kChannelLetters[3] = {"R", "G", "B"};

}  // namespace

Value setGain(const MonitorId& monitor, double x, double y) {
  const char* s = monitor.serial.c_str();
  const char* p = monitor.product.c_str();

  ChromaticitySet set{};
  if (TarnGetSystemChromaticity(s, p, &set) != 0) {
    return failure("Error while getting system chromaticity. (TarnGetSystemChromaticity)");
  }
  // Used in both directions: inverted to find the gains for the target, and as it stands to
  // predict the white from the gains read back.
  const Matrix primaries = primaryMatrix(set);

  const std::optional<std::array<double, 3>> relative = relativeGains(primaries, x, y);
  // Decided before the first TarnSetGain, so an unreachable target leaves the gains as they were.
  if (!relative) return failure(kUnreachableWhiteMessage);

  int32_t maximum = 0;
  int32_t minimum = 0;
  if (TarnGetRangeGain(s, p, &maximum, &minimum) != 0) {
    return failure("Error while getting range of gain. (TarnGetRangeGain)");
  }

  for (int32_t channel = 0; channel < 3; ++channel) {
    const uint32_t gain = gainFromRelative((*relative)[channel], maximum, minimum);
    if (TarnSetGain(s, p, gain, channel) != 0) {
      const std::string cause =
          std::string("Error while setting ") + kChannelLetters[channel] + " gain. (TarnSetGain)";
      return failure(cause.c_str());
    }
  }

  // The prediction rests on what the monitor reports after all three channels are set, not on the
  // values sent.
  std::array<uint32_t, 3> reported{};
  for (int32_t channel = 0; channel < 3; ++channel) {
    if (TarnGetGain(s, p, &reported[channel], channel) != 0) {
      const std::string cause =
          std::string("Error while getting ") + kChannelLetters[channel] + " gain. (TarnGetGain)";
      return failure(cause.c_str());
    }
  }

  // Undoes the scaling of gainFromRelative: with a range of 50 to 250, a reported 150 is a drive
  // of 100 / 200 = 0.5.
  const double span = double(maximum) - double(minimum);
  Matrix gains(3, 1);
  bool allZero = true;
  for (size_t i = 0; i < 3; ++i) {
    // The difference is taken in the monitor's unsigned gain arithmetic.
    const uint32_t above = reported[i] - static_cast<uint32_t>(minimum);
    gains(i, 0) = double(above) / span;
    allZero = allZero && gains(i, 0) == 0.0;
  }

  double predictedX = 0.0;
  double predictedY = 0.0;
  // With every channel at the minimum there is no light to predict from, and the answer is x 0, y
  // 0 with result still true.
  if (!allZero) {
    const Matrix xyz = primaries * gains;
    // Chromaticity is each component's share of the sum, so a common factor in the gains has no
    // effect: 0.95, 1, 1.09 sums to 3.04 and gives x 0.3125, y about 0.329.
    const double sum = xyz(0, 0) + xyz(1, 0) + xyz(2, 0);
    // A sum that is no number (an empty gain range) predicts nothing, like a sum of 0.
    if (sum != 0.0 && std::isfinite(sum)) {
      predictedX = xyz(0, 0) / sum;
      predictedY = xyz(1, 0) / sum;
    }
  }
  Value answer;
  answer["result"] = true;
  answer["x"] = predictedX;
  answer["y"] = predictedY;
  return answer;
}

// ---- Commands ----

namespace bridge {

namespace {

// The answer of the three white-point commands: the white point, after setting the gains when
// asked to; a failure to set them answers the gain answer.
Value applyWhitePoint(Value whitePointAnswer, const Value& body) {
  const bool apply = body.get("option").get("apply").asFlag(false);
  // Without the apply flag the white point is a calculation alone and the monitor is not touched;
  // a failed white point is passed on with its own cause.
  if (!apply || !whitePointAnswer.get("result").asFlag(false)) return whitePointAnswer;
  const Value& xy = whitePointAnswer.get("xy");
  Value gain = setGain(monitorFromBody(body), xy.get("x").asDouble(), xy.get("y").asDouble());
  // On success the chromaticity predicted by setGain is dropped, and the caller gets the requested
  // target rather than what the monitor reached.
  if (gain.get("result").asFlag(false)) return whitePointAnswer;
  return gain;
}

}  // namespace

void Lab_ab::handlePut(BridgeResult& result, const BridgeRequest& request) {
  const Value& body = request.body;
  result.value = applyWhitePoint(
      GetWhitePointFrom_ab(body.get("a").asDouble(), body.get("b").asDouble(),
                           body.get("base_x").asDouble(), body.get("base_y").asDouble()),
      body);
}

void Lab_temperature::handlePut(BridgeResult& result, const BridgeRequest& request) {
  const Value& body = request.body;
  result.value = applyWhitePoint(
      GetWhitePointFrom_temperature(body.get("temperature").asUInt(), body.get("base_x").asDouble(),
                                    body.get("base_y").asDouble()),
      body);
}

void Lab_xy::handlePut(BridgeResult& result, const BridgeRequest& request) {
  const Value& body = request.body;
  result.value = applyWhitePoint(
      GetWhitePointFrom_xy(body.get("x").asDouble(), body.get("y").asDouble(),
                           body.get("base_x").asDouble(), body.get("base_y").asDouble()),
      body);
}

void SetGainFromWhitePoint::handlePut(BridgeResult& result, const BridgeRequest& request) {
  const Value& body = request.body;
  // There is no apply flag on this route: the gains are set on each call, and the answer carries
  // the predicted chromaticity that the Lab commands leave out.
  result.value = setGain(monitorFromBody(body), body.get("x").asDouble(), body.get("y").asDouble());
}

}  // namespace bridge

}  // namespace vlm
