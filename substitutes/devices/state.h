// The simulated devices of this machine: monitors, their screens, screens without a monitor and
// sensors. Plain records; the store (devices.h) guards them with one mutex.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/color_record.h"

// What libvlmdevices exports (the library is built with hidden visibility).
#if defined(_WIN32) && defined(VLM_DEVICES_BUILD)
#define VLM_DEVICES_API __declspec(dllexport)
#elif defined(_WIN32)
#define VLM_DEVICES_API __declspec(dllimport)
#else
#define VLM_DEVICES_API __attribute__((visibility("default")))
#endif

namespace vlm::devices {

struct Xy {
  double x = 0.0;
  double y = 0.0;
};

// Tristimulus values; in cd/m² when they describe light a sensor measures.
struct Xyz {
  double X = 0.0;
  double Y = 0.0;
  double Z = 0.0;
};

struct Primaries {
  Xy red, green, blue, white;
};

// Tone response of every channel: output 0..1 for a drive 0..1. A non-empty table (values for
// evenly spaced drives, linearly interpolated) wins over the gamma.
struct ToneCurve {
  double gamma = 2.2;
  std::vector<double> table;
};

struct Features {
  bool flavor = false;
  bool mode = false;
  bool fineContrast = false;
  bool maxCandela = false;
  bool systemChromaticity = false;
  bool standardModeSelfCorrectionGain = false;
  bool standardModeSelfCorrectionTargetFactory = false;
  bool colorPatchFixed = false;
};

struct Rect {
  uint32_t x = 0, y = 0, width = 0, height = 0;
};

struct Point {
  uint32_t x = 0, y = 0;
};

// The patch on screen: relative drives 0..1 per channel (values outside are clamped when
// measured). A fixed patch has no rectangle: the monitor puts it under its sensor position.
struct ShownPatch {
  std::array<double, 3> channel{};
  bool fixed = false;
  int64_t kind = 0;  // 1 for a positioned patch, 5 for a fixed one, as the caller passed it
  int32_t x = 0, y = 0, width = 0, height = 0;
};

struct SelfCorrection {
  // Kept by the monitor (written back to the description).
  std::array<double, 3> gains{1.0, 1.0, 1.0};  // standard-mode self-correction gains r, g, b
  SelfCorrectionTarget factoryTarget{1, 0, 0.3127, 0.3290, 120.0};
  SelfCorrectionTarget target{1, 0, 0.3127, 0.3290, 120.0};
  int32_t targetIndex = -1;
  // How a run behaves: lock attempts answered "busy" before a run completes, and the gains it
  // leaves (none: the gains stay as they are).
  int32_t busyPolls = 1;
  std::optional<std::array<double, 3>> resultGains;
  // Run state (memory only).
  std::array<int32_t, 16> enableFlags{};
  int32_t state = 0;
  bool running = false;
  int32_t pollsLeft = 0;
  bool locked = false;
};

// A monitor and panel revision for which a sensor's corrections fail.
struct CorrectionMark {
  std::string product;
  uint16_t panelRevision = 0;
};

struct Monitor {
  std::string serial;   // at most 8 bytes
  std::string product;  // at most 16 bytes, never "Unknown"
  bool connected = true;
  Features supported;
  int32_t flavor = 1;
  uint32_t mode = 0;
  std::map<uint32_t, std::string> modeNames;  // a byte 0x01 stands for the registered sign
  uint32_t fineContrast = 0;
  std::map<uint32_t, std::string> fineContrastNames;
  int32_t gainMin = 0;
  int32_t gainMax = 1000;
  std::array<uint32_t, 3> gains{1000, 1000, 1000};  // red, green, blue
  Primaries native{{0.640, 0.330}, {0.300, 0.600}, {0.150, 0.060}, {0.3127, 0.3290}};
  ToneCurve toneCurve;
  // Ageing of the panel: each channel's light relative to when it was made (1: as made), so a
  // drifted monitor's white moves off its target until a calibration sets new gains.
  std::array<double, 3> drift{1.0, 1.0, 1.0};
  double luminance = 120.0;  // cd/m² of white at full drive and full gains
  double blackLuminance = 0.0;
  double maxCandela = 350.0;
  double factoryMaxCandela = 350.0;
  // The set the monitor reports as its system chromaticity; none: the native primaries and the
  // native white (what the gains act upon).
  std::optional<Primaries> systemChromaticity;
  SelfCorrection selfCorrection;
  uint32_t usageTime = 0;  // hours
  uint16_t panelRevision = 1;
  uint32_t width = 1920;
  uint32_t height = 1080;
  std::optional<Rect> sensorRect;
  std::optional<Point> sensorPosition;
  // Memory only: what the monitor shows and the flag of its last save.
  std::optional<ShownPatch> patch;
  std::optional<uint8_t> saveFlag;
};

struct Screen {
  std::string name;  // unique, for the journal ("DISPLAY1")
  // The monitor on this screen, by serial and product; both empty for a screen without one.
  std::string monitorSerial;
  std::string monitorProduct;
  bool edid = true;
  bool primary = false;
  bool mirroring = false;
  std::string profile;  // the associated profile path; empty: no association
};

struct Sensor {
  std::string deviceId;
  int32_t kind = 0;
  bool hid = false;
  bool swing = false;  // the calibration engine asks the core to correlate it before and after
  // The monitor the sensor hangs on; both empty: the first monitor of the state.
  std::string monitorSerial;
  std::string monitorProduct;
  // Relative spread of each measured X, Y, Z (0: exact). Repeatable: the nth measurement of a
  // sensor after a load always carries the same noise.
  double noise = 0.0;
  // What a measurement answers: 0, the notice 0x80000020 (both measure), or a failure code.
  int32_t measureResult = 0;
  std::vector<CorrectionMark> failCorrections;
  uint64_t measurements = 0;  // memory only: measurements so far, for the noise
};

struct State {
  std::vector<Monitor> monitors;
  std::vector<Screen> screens;
  std::vector<Sensor> sensors;
};

// Two monitors ("12345678" "KV272W" with colour modes, "23456789" "KT271W" with fine contrast),
// their screens, one screen without a monitor and one sensor.
VLM_DEVICES_API State defaultState();

}  // namespace vlm::devices
