// The monitor's white for soft-proofing: a paper white given as an a*, b* offset, a colour
// temperature or a chromaticity turned into a target, and the red, green and blue gains that
// move the monitor's white onto that target.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bridge/framework.h"
#include "monitor/monitor_id.h"
#include "platform/color_record.h"

namespace vlm {

// A rows x columns grid of doubles, stored row by row.
class Matrix {
 public:
  // A matrix of zeros.
  Matrix(size_t rows, size_t columns);
  // values row by row; throws std::invalid_argument unless there are rows * columns of them.
  Matrix(size_t rows, size_t columns, std::vector<double> values);
  static Matrix identity(size_t size);

  size_t rows() const { return rows_; }
  size_t columns() const { return columns_; }
  double& operator()(size_t row, size_t column) { return values_[row * columns_ + column]; }
  double operator()(size_t row, size_t column) const { return values_[row * columns_ + column]; }

  // The usual product; throws std::invalid_argument when the inner sizes differ.
  Matrix operator*(const Matrix& other) const;
  // Gauss-Jordan elimination with partial pivoting (the first row of the largest absolute
  // value in a column wins ties). A matrix with a column whose largest remaining absolute value
  // is exactly 0 is singular: its "inverse" is the matrix itself, unchanged, and no error is
  // raised. Throws std::invalid_argument for a matrix that is not square.
  Matrix inverse() const;

 private:
  size_t rows_;
  size_t columns_;
  std::vector<double> values_;
};

// The primary matrix N of a chromaticity set: maps relative red, green, blue drive to XYZ with
// the set's white at Y = 1. Its columns are the primaries' (x, y, 1 - x - y) scaled by
// S = M^-1 * W, W the white's XYZ at Y = 1.
Matrix primaryMatrix(const ChromaticitySet& set);

// The relative gains (red, green, blue) that move the white of the primary matrix onto x, y,
// scaled so that the largest is 1: G = N^-1 * (x, y, 1 - x - y) / the largest element. All 0
// for a target x or y of 0. Nothing when no element is positive (the target lies where no
// non-negative gains reach) or the elements are no numbers (a degenerate primary set).
std::optional<std::array<double, 3>> relativeGains(const Matrix& primaries, double x, double y);

// The gain a channel is sent for a relative gain: (maximum - minimum) * relative + minimum +
// 0.5 truncated toward zero, held inside [minimum, maximum] (a negative relative gain gives the
// minimum rather than a number below the range). A minimum above the maximum gives the minimum.
// As sent to the monitor: the unsigned form of the signed result.
uint32_t gainFromRelative(double relative, int32_t maximum, int32_t minimum);

// The answers below are Objects:
//   white point: {"ab": {"a", "b"}, "result": true, "xy": {"x", "y"}} or
//                {"cause": <message>, "result": false}
//   gain:        {"result": true, "x", "y"} (the chromaticity the reported gains predict) or
//                {"cause": <message>, "result": false}

// The target a*, b* (L* 100) relative to the base white, and its chromaticity.
Value GetWhitePointFrom_ab(double a, double b, double baseX, double baseY);
// The chromaticity of a colour temperature, then as GetWhitePointFrom_xy (messages included).
Value GetWhitePointFrom_temperature(uint32_t temperature, double baseX, double baseY);
// The given chromaticity and its a*, b* (L* 100) relative to the base white.
Value GetWhitePointFrom_xy(double x, double y, double baseX, double baseY);

// Message of the gain answer when the target lies outside what the monitor's primaries can
// reach with non-negative gains (no relative gain is positive); no gain is set then.
inline constexpr const char* kUnreachableWhiteMessage =
    "Error: The target white point cannot be reached by the monitor's primaries.";

// Sets the monitor's red, green and blue gains (in that order) so that its white lands on the
// target x, y, then reads them back and predicts the chromaticity they give. A target x or y of
// 0 sets every channel to the range minimum. A failure of a later channel leaves the channels
// set before it changed.
Value setGain(const MonitorId& monitor, double x, double y);

namespace bridge {

// PUT body: "serial", "product", "a", "b", "base_x", "base_y", "option": {"apply"}. Answers the
// white-point answer; with apply and a white point found, the gains are set too and a failure
// to set them answers the gain answer instead.
class Lab_ab : public BridgeTemplate {
 public:
  void handlePut(BridgeResult& result, const BridgeRequest& request) override;
};

// PUT body: "serial", "product", "temperature" (kelvin), "base_x", "base_y", "option":
// {"apply"}; answers as Lab_ab.
class Lab_temperature : public BridgeTemplate {
 public:
  void handlePut(BridgeResult& result, const BridgeRequest& request) override;
};

// PUT body: "serial", "product", "x", "y", "base_x", "base_y", "option": {"apply"}; answers as
// Lab_ab.
class Lab_xy : public BridgeTemplate {
 public:
  void handlePut(BridgeResult& result, const BridgeRequest& request) override;
};

// PUT body: "serial", "product", "x", "y"; answers the gain answer of setGain.
class SetGainFromWhitePoint : public BridgeTemplate {
 public:
  void handlePut(BridgeResult& result, const BridgeRequest& request) override;
};

}  // namespace bridge

}  // namespace vlm
