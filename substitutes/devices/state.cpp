// The devices that exist when no description file says otherwise.
#include "substitutes/devices/state.h"

namespace vlm::devices {

namespace {

// Builds two monitors by overriding the defaults of Monitor, then joins them in defaultState with
// three screens and one sensor. Screens refer to monitors by serial and product text, so those
// strings must stay the same in both places. Each call returns a fresh State, which the caller may
// change freely.
Monitor wideGamutMonitor() {
  Monitor m;
  m.serial = "12345678";
  m.product = "KV272W";
  m.supported.flavor = true;
  m.supported.mode = true;
  m.supported.maxCandela = true;
  m.supported.systemChromaticity = true;
  m.supported.standardModeSelfCorrectionGain = true;
  m.flavor = 1;
  m.mode = 0;
  m.modeNames = {{0, "Custom"}, {1, "sRGB"}, {2, "Photo"}, {3, "PrintMatch\x01"}, {4, "Paper"}};
  m.native = {{0.680, 0.315}, {0.210, 0.715}, {0.150, 0.055}, {0.3127, 0.3290}};
  m.luminance = 120.0;
  m.blackLuminance = 0.12;
  m.maxCandela = 350.0;
  m.factoryMaxCandela = 350.0;
  m.selfCorrection.gains = {1.0, 0.985, 0.962};
  m.usageTime = 1234;
  m.panelRevision = 3;
  m.width = 2560;
  m.height = 1440;
  m.sensorPosition = Point{2380, 180};
  return m;
}

Monitor fineContrastMonitor() {
  Monitor m;
  m.serial = "23456789";
  m.product = "KT271W";
  m.supported.flavor = true;
  m.supported.fineContrast = true;
  m.supported.maxCandela = true;
  m.supported.systemChromaticity = true;
  m.supported.standardModeSelfCorrectionTargetFactory = true;
  m.supported.colorPatchFixed = true;
  m.flavor = 1;
  m.fineContrast = 0;
  m.fineContrastNames = {{0, "Custom"}, {1, "sRGB"},  {2, "Paper"},
                         {28, "CAL1"},  {29, "CAL2"}, {30, "CAL3"}};
  m.native = {{0.640, 0.330}, {0.300, 0.600}, {0.150, 0.060}, {0.3135, 0.3260}};
  m.luminance = 110.0;
  m.blackLuminance = 0.15;
  m.maxCandela = 300.0;
  m.factoryMaxCandela = 300.0;
  // Repeats the native white and the luminance set above, so these values have to change together.
  // The current target starts as a copy of the factory one.
  m.selfCorrection.factoryTarget = {1, 0, 0.3135, 0.3260, 110.0};
  m.selfCorrection.target = m.selfCorrection.factoryTarget;
  m.usageTime = 567;
  m.panelRevision = 1;
  m.width = 1920;
  m.height = 1200;
  m.sensorRect = Rect{40, 40, 200, 200};
  return m;
}

}  // namespace

State defaultState() {
  State state;
  state.monitors = {wideGamutMonitor(), fineContrastMonitor()};
  // Fields follow the order in Screen: name, serial, product, edid, primary, mirroring, profile.
  // Just DISPLAY1 is primary.
  state.screens = {
      {"DISPLAY1", "12345678", "KV272W", true, true, false, ""},
      {"DISPLAY2", "23456789", "KT271W", true, false, false, ""},
      {"DISPLAY3", "", "", true, false, false, ""},
  };
  // Its monitor serial and product stay empty, which Access::monitorOf resolves to the front of
  // the list; reordering the monitors would move the sensor. Noise stays 0, so its readings are
  // exact.
  Sensor sensor;  // a HID sensor on the first monitor
  sensor.deviceId = "VMS-0001";
  sensor.kind = 25;
  sensor.hid = true;
  state.sensors = {sensor};
  return state;
}

}  // namespace vlm::devices
