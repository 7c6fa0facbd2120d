// The light a simulated monitor emits: primaries, gains, tone curve and luminance, as a sensor
// would measure it. Pure functions of a Monitor; they take no lock.
#pragma once

#include <array>
#include <optional>

#include "substitutes/devices/state.h"

struct VlmProfileData;

namespace vlm::devices {

using Matrix3 = std::array<std::array<double, 3>, 3>;  // [row][column]

// The primary matrix: maps relative red, green, blue drive to XYZ with the white at Y = 1.
// Columns are the primaries' (x, y, 1 - x - y) scaled by S = M⁻¹ · W. Answers nothing when the
// primaries are collinear or a chromaticity has y = 0.
VLM_DEVICES_API std::optional<Matrix3> primaryMatrix(const Primaries& primaries);
VLM_DEVICES_API std::optional<Matrix3> inverse(const Matrix3& m);
VLM_DEVICES_API Xyz multiply(const Matrix3& m, const std::array<double, 3>& v);
// x = X / (X + Y + Z), y = Y / (X + Y + Z); both 0 when the sum is 0.
VLM_DEVICES_API Xy chromaticity(const Xyz& xyz);

// The tone curve at a drive (clamped to 0..1).
VLM_DEVICES_API double toneCurveAt(const ToneCurve& curve, double drive);
// (gain - min) / (max - min) of one channel (0 red, 1 green, 2 blue).
VLM_DEVICES_API double relativeGain(const Monitor& monitor, int channel);

// XYZ in cd/m² of a drive (r, g, b, each 0..1): the gains act in linear light, after the tone
// curve, and the panel's black adds the native white at blackLuminance:
//   XYZ = Lb · N·(1,1,1) + (L − Lb) · N · (d_r·g_r·curve(r), d_g·g_g·curve(g), d_b·g_b·curve(b))
// with d the panel's drift, so full drive at full gains on an undrifted panel is the native white
// at exactly `luminance`.
VLM_DEVICES_API Xyz emitted(const Monitor& monitor, const std::array<double, 3>& drive);

struct Measurement {
  Xyz xyz;
  Xy xy;
};
// The white the monitor shows now (full drive, its present gains).
VLM_DEVICES_API Measurement whiteOf(const Monitor& monitor);
// The shown patch, or nothing while no patch is shown.
VLM_DEVICES_API std::optional<Measurement> patchOf(const Monitor& monitor);

// The system chromaticity the monitor reports: its set, else the native primaries and white.
// Records carry x, y and the luminance slot in cd/m² (each primary at full drive).
VLM_DEVICES_API ChromaticitySet systemChromaticityOf(const Monitor& monitor);
// The native primaries and the white the present gains give, with their luminances now.
VLM_DEVICES_API ChromaticitySet rgbwChromaticitiesOf(const Monitor& monitor);

// What a sensor reads from the monitor it hangs on: the shown patch, else the white (the
// desktop under it), with the sensor's noise for its nth measurement.
VLM_DEVICES_API Measurement sensorReading(const Monitor& monitor, const Sensor& sensor,
                                          uint64_t nth);

// The 6896-byte display profile data (layout in profile_data.h).
VLM_DEVICES_API void fillProfileData(const Monitor& monitor, VlmProfileData& data);

}  // namespace vlm::devices
