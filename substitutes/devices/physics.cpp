// The simulated monitor's light: primary matrix, tone curve, gains, and what a sensor reads.
#include "substitutes/devices/physics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "substitutes/devices/profile_data.h"

namespace vlm::devices {

namespace {

// Turns a monitor's chromaticities, gains, tone curve and luminance into XYZ light. primaryMatrix
// builds on column, inverse and multiply; emitted joins that matrix with toneCurveAt and
// relativeGain. whiteOf, patchOf and rgbwChromaticitiesOf evaluate emitted at chosen drives, and
// sensorReading and fillProfileData build on their results. systemChromaticityOf goes a shorter
// way: it scales the matrix by the luminance, leaving out gains, drift and black. The measurement
// count that selects the sensor noise comes from the caller.
std::array<double, 3> column(const Xy& c) {
  return {c.x, c.y, 1.0 - c.x - c.y};
}

ColorRecord record(const Xy& xy, double luminance) {
  ColorRecord r{};
  r.x = xy.x;
  r.y = xy.y;
  r.luminance = luminance;
  return r;
}

}  // namespace

// Cofactor expansion: c00, c01 and c02 are the cofactors of the first row; they give the
// determinant and then serve again as the first column of the inverse.
std::optional<Matrix3> inverse(const Matrix3& m) {
  const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
  // A NaN determinant would pass the size comparison, so finiteness is tested first. The limit is
  // absolute, which suits entries of chromaticity size.
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return std::nullopt;
  Matrix3 r{};
  r[0][0] = c00 / det;
  r[1][0] = c01 / det;
  r[2][0] = c02 / det;
  r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
  r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
  r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
  r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
  r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
  r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
  return r;
}

Xyz multiply(const Matrix3& m, const std::array<double, 3>& v) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
          m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

std::optional<Matrix3> primaryMatrix(const Primaries& p) {
  // Written as a negated comparison so that a NaN y is refused along with zero and negative ones,
  // before the divisions by it below.
  if (!(p.white.y > 0.0)) return std::nullopt;
  const std::array<std::array<double, 3>, 3> columns{column(p.red), column(p.green),
                                                     column(p.blue)};
  Matrix3 m{};
  for (int row = 0; row < 3; ++row) {
    for (int i = 0; i < 3; ++i)
      m[row][i] = columns[i][row];
  }
  const std::optional<Matrix3> mInverse = inverse(m);
  if (!mInverse) return std::nullopt;
  // The white's XYZ scaled to Y = 1: for (0.3127, 0.3290) this is about (0.9505, 1, 1.0891).
  const std::array<double, 3> w{p.white.x / p.white.y, 1.0,
                                (1.0 - p.white.x - p.white.y) / p.white.y};
  const Xyz s = multiply(*mInverse, w);
  const std::array<double, 3> scale{s.X, s.Y, s.Z};
  // Scaling column i by its factor makes the three columns add up to w, so a drive of (1, 1, 1)
  // gives the white with Y = 1. emitted relies on this to apply luminances directly in cd/m².
  for (int row = 0; row < 3; ++row) {
    for (int i = 0; i < 3; ++i)
      m[row][i] *= scale[i];
  }
  return m;
}

Xy chromaticity(const Xyz& xyz) {
  const double sum = xyz.X + xyz.Y + xyz.Z;
  if (sum == 0.0 || !std::isfinite(sum)) return {};
  return {xyz.X / sum, xyz.Y / sum};
}

double toneCurveAt(const ToneCurve& curve, double drive) {
  // A drive that is not finite counts as 0, even positive infinity, which clamping alone would
  // turn into full drive.
  const double d = std::isfinite(drive) ? std::clamp(drive, 0.0, 1.0) : 0.0;
  if (curve.table.empty()) return std::pow(d, curve.gamma);
  if (curve.table.size() == 1) return curve.table.front();
  const double position = d * static_cast<double>(curve.table.size() - 1);
  // The cap keeps index + 1 inside the table at full drive. With 5 entries, drive 1 gives position
  // 4, index 3 and fraction 1, hence the last entry; drive 0.6 gives position 2.4, so index 2 and
  // fraction 0.4.
  const size_t index = std::min(static_cast<size_t>(position), curve.table.size() - 2);
  const double fraction = position - static_cast<double>(index);
  return curve.table[index] + (curve.table[index + 1] - curve.table[index]) * fraction;
}

double relativeGain(const Monitor& monitor, int channel) {
  if (channel < 0 || channel > 2 || monitor.gainMax <= monitor.gainMin) return 0.0;
  // Subtracting as doubles keeps a gain below gainMin negative instead of wrapping around as
  // unsigned. The result is not clamped: with the range 0 to 1000, a gain of 962 gives 0.962 and
  // one of 1100 gives 1.1.
  const double span = static_cast<double>(monitor.gainMax) - monitor.gainMin;
  return (static_cast<double>(monitor.gains[channel]) - monitor.gainMin) / span;
}

Xyz emitted(const Monitor& monitor, const std::array<double, 3>& drive) {
  const std::optional<Matrix3> n = primaryMatrix(monitor.native);
  if (!n) return {};
  std::array<double, 3> linear{};
  for (int i = 0; i < 3; ++i)
    linear[i] =
        monitor.drift[i] * relativeGain(monitor, i) * toneCurveAt(monitor.toneCurve, drive[i]);
  const Xyz lit = multiply(*n, linear);
  // Black takes neither gains nor drift, so it keeps the native white's colour whatever the gains
  // are.
  const Xyz black = multiply(*n, {1.0, 1.0, 1.0});
  const double lb = monitor.blackLuminance;
  // Taking black out of the span keeps it from being counted twice. With 120 and 0.12 cd/m² the
  // span is 119.88; full drive gives Y = 120, and halving the three relative gains gives 0.12 +
  // 59.94 = 60.06.
  const double span = monitor.luminance - lb;
  return {lb * black.X + span * lit.X, lb * black.Y + span * lit.Y, lb * black.Z + span * lit.Z};
}

Measurement whiteOf(const Monitor& monitor) {
  const Xyz xyz = emitted(monitor, {1.0, 1.0, 1.0});
  return {xyz, chromaticity(xyz)};
}

std::optional<Measurement> patchOf(const Monitor& monitor) {
  if (!monitor.patch) return std::nullopt;
  const Xyz xyz = emitted(monitor, monitor.patch->channel);
  return Measurement{xyz, chromaticity(xyz)};
}

ChromaticitySet systemChromaticityOf(const Monitor& monitor) {
  const Primaries& p = monitor.systemChromaticity ? *monitor.systemChromaticity : monitor.native;
  // Primaries without a matrix fall back to zeros: the three primaries then report luminance 0,
  // while the white keeps the monitor's.
  const Matrix3 n = primaryMatrix(p).value_or(Matrix3{});
  ChromaticitySet set{};
  // Row 1 of the matrix is Y, and its entries add up to 1, so the three primary luminances sum to
  // the white's.
  set.red = record(p.red, n[1][0] * monitor.luminance);
  set.green = record(p.green, n[1][1] * monitor.luminance);
  set.blue = record(p.blue, n[1][2] * monitor.luminance);
  set.white = record(p.white, monitor.luminance);
  return set;
}

ChromaticitySet rgbwChromaticitiesOf(const Monitor& monitor) {
  ChromaticitySet set{};
  // Each of these luminances includes the black, so red, green and blue together exceed the white
  // by twice blackLuminance; the x and y stay those of the native primaries.
  set.red = record(monitor.native.red, emitted(monitor, {1.0, 0.0, 0.0}).Y);
  set.green = record(monitor.native.green, emitted(monitor, {0.0, 1.0, 0.0}).Y);
  set.blue = record(monitor.native.blue, emitted(monitor, {0.0, 0.0, 1.0}).Y);
  const Measurement white = whiteOf(monitor);
  set.white = record(white.xy, white.xyz.Y);
  return set;
}

namespace {

// A repeatable number in [-1, 1] for a sensor's nth measurement and one of its three values.
double noiseAt(const std::string& deviceId, uint64_t nth, int which) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a over the id, then mixed with the counters
  for (unsigned char c : deviceId)
    h = (h ^ c) * 1099511628211ull;
  // The count and the value's index are multiplied by different odd constants, so X, Y and Z of
  // one measurement get separate noise. Unsigned overflow wraps by definition, which keeps the
  // result repeatable.
  h ^= nth * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(which) * 0xBF58476D1CE4E5B9ull;
  h ^= h >> 31;
  h *= 0x94D049BB133111EBull;
  h ^= h >> 29;
  // The shift leaves 53 bits, which a double holds exactly; dividing by 2^52 gives 0 to just below
  // 2, and subtracting 1 centres it on 0.
  return static_cast<double>(h >> 11) / static_cast<double>(1ull << 52) - 1.0;
}

}  // namespace

Measurement sensorReading(const Monitor& monitor, const Sensor& sensor, uint64_t nth) {
  Measurement m = patchOf(monitor).value_or(whiteOf(monitor));
  if (sensor.noise > 0.0) {
    m.xyz.X *= 1.0 + sensor.noise * noiseAt(sensor.deviceId, nth, 0);
    m.xyz.Y *= 1.0 + sensor.noise * noiseAt(sensor.deviceId, nth, 1);
    m.xyz.Z *= 1.0 + sensor.noise * noiseAt(sensor.deviceId, nth, 2);
    // The three factors differ, so the noise shifts the colour too and x, y must be computed
    // again. A noise of 0.01 on Y = 120 stays within 118.8 to 121.2.
    m.xy = chromaticity(m.xyz);
  }
  return m;
}

void fillProfileData(const Monitor& monitor, VlmProfileData& data) {
  std::memset(&data, 0, sizeof data);
  std::memcpy(data.magic, kVlmProfileMagic, sizeof data.magic);
  data.layoutVersion = kVlmProfileLayoutVersion;
  data.curveEntries = kVlmProfileCurveEntries;
  const Measurement white = whiteOf(monitor);
  const Xy points[4] = {monitor.native.red, monitor.native.green, monitor.native.blue, white.xy};
  for (int i = 0; i < 4; ++i) {
    data.primaries[2 * i] = points[i].x;
    data.primaries[2 * i + 1] = points[i].y;
  }
  data.luminance = white.xyz.Y;
  data.blackLuminance = monitor.blackLuminance;
  for (uint32_t i = 0; i < kVlmProfileCurveEntries; ++i) {
    const double out = toneCurveAt(monitor.toneCurve, i / double(kVlmProfileCurveEntries - 1));
    // Table values may lie outside 0 to 1, and toneCurveAt clamps the drive but not its output;
    // without this clamp they would not fit 16 bits. An output of 0.5 gives 32767.5, rounded to
    // 32768.
    const auto level = static_cast<uint16_t>(std::lround(std::clamp(out, 0.0, 1.0) * 65535.0));
    // A monitor has one tone curve, so the three channels get equal levels; gains and drift show
    // in the white point and luminance instead.
    for (auto& curve : data.curves)
      curve[i] = level;
  }
}

}  // namespace vlm::devices
