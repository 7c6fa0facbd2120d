// libvlmdevices: the one state of the simulated monitors, screens and sensors that every
// substitute of this process sees, its description file, the journal of calls and failure
// injection, and the C control calls that tests drive it with.
//
// The state lives in memory and is backed by a description file: $VELMORA_DEVICES, else
// R/devices.json (R the data root). It is read on first use, again whenever that path changes
// (a test that gives each case its own data root gets fresh devices), and on VlmDevicesReset.
// - No file: the default devices (state.h); the first change creates the file.
// - A valid file: its devices; every change a device keeps (gains, modes, profile association,
//   self-correction, rollbacks) is written back at once, atomically (temporary file + rename).
// - A damaged or foreign file: the default devices run in memory only and the file is never
//   written, so a user's file is not destroyed; VlmDevicesLoadError says why (also printed once
//   on standard error). Fixing the file and calling VlmDevicesReset (or a new process) reads it.
// - VlmDevicesLoad: a description text replaces the state in memory only (no file is written)
//   and stays until VlmDevicesReset.
// Memory only: the shown patch, the last save flag, a running self-correction, screen-list uses.
//
// Description members (a JSON object; all optional unless marked, unknown members are refused):
//   "monitors" (required array) of {
//     "serial" (required, 1-8 bytes), "product" (required, 1-16 bytes, not "Unknown"),
//     "connected" (bool, true), "supported": {"flavor", "mode", "fineContrast", "maxCandela",
//     "systemChromaticity", "standardModeSelfCorrectionGain",
//     "standardModeSelfCorrectionTargetFactory", "colorPatchFixed"} (bools, false),
//     "flavor" (int), "mode" (uint), "modeNames" {"<mode in decimal>": "name", ...} (names of at
//     most 39 bytes; "\u0001" stands for the registered sign), "fineContrast" (uint),
//     "fineContrastNames" (as modeNames), "gainRange" {"min", "max"} (0 <= min < max; 0, 1000),
//     "gains" {"red", "green", "blue"} (within the range; max), "primaries" {"red", "green",
//     "blue", "white": {"x", "y"}} (native), "toneCurve" {"gamma"} or {"table": [0..1, ...]},
//     "drift" {"red", "green", "blue"} (0.1-2, 1: each channel's light relative to new; a
//     drifted white lies off target until calibrated), "luminance" (cd/m² of white at full gains),
//     "blackLuminance" (cd/m², below luminance), "maxCandela", "factoryMaxCandela" (rollback value;
//     maxCandela), "systemChromaticity" (null: the native set, or as "primaries"), "selfCorrection"
//     {"gains" {"red", "green", "blue"} (doubles), "factoryTarget", "target" {"kind", "p", "q",
//     "r"}, "targetIndex", "busyPolls" (lock attempts a run answers busy), "resultGains" (null, or
//     the gains a run leaves)}, "usageTime" (hours), "panelRevision" (0-65535), "nativeResolution"
//     {"width", "height"}, "sensorRect" (null or {"x", "y", "width", "height"}), "sensorPosition"
//     (null or {"x", "y"}) }
//   "screens" (array) of {"name" (required, unique), "monitor" (null or {"serial",
//     "product"} of a listed monitor), "edid" (true), "primary" (false), "mirroring" (false),
//     "profile" (null or the associated profile path)}; the list order is the screen order.
//   "sensors" (array) of {"deviceId" (required, unique), "kind" (int), "hid" (bool), "swing"
//     (bool: the engine correlates it), "monitor" (null: the first monitor, or {"serial",
//     "product"} of a listed monitor: the one it hangs on and measures), "noise" (0-0.1, 0: the
//     relative spread of each measured X, Y, Z, repeatable from a load on), "measureResult"
//     (int, 0: what measurements answer; 0x80000020 as -2147483616 still measures, any other
//     non-zero value fails them), "failCorrections" ([{"product", "panelRevision"}]: where its
//     plain and emission corrections fail)}.
//
// Everything here is safe to call from several threads: one mutex guards the state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "substitutes/devices/physics.h"
#include "substitutes/devices/state.h"

// Results of the monitor and screen substitutes besides 0 (success).
inline constexpr int32_t kVlmBusy = 1;               // a self-correction run is still going
inline constexpr int32_t kVlmUnknownMonitor = -1;    // no monitor with that serial and product
inline constexpr int32_t kVlmNotConnected = -2;      // the monitor no longer answers
inline constexpr int32_t kVlmNotSupported = -3;      // the monitor lacks the feature
inline constexpr int32_t kVlmInvalidArgument = -4;   // null pointer, value out of range
inline constexpr int32_t kVlmNoMonitorAtIndex = -5;  // enumeration ended
inline constexpr int32_t kVlmUnknownSensor = -6;     // no sensor with that handle
inline constexpr int32_t kVlmCorrectionFailed = -7;  // the description marks this correction

extern "C" {

// Replaces the state with a description text, in memory only. 0 done; 1 not a valid description
// (the state is unchanged, VlmDevicesLoadError says why).
VLM_DEVICES_API int VlmDevicesLoad(const char* jsonText);
// Back to the start: journal, failure rules and screen-list uses cleared, the description file
// read again. 0 the file was read or is absent; 1 it is damaged and the defaults run in memory.
VLM_DEVICES_API int VlmDevicesReset(void);
// The calls so far, one line each ("TarnSetGain 12345678 KV272W 1000 0\n"): the function name,
// then its input arguments in order, blank-separated. Texts as they are ("" for an empty one,
// null for a null pointer), numbers in decimal (doubles in their shortest exact form), screen
// handles as the screen's name or void. The text belongs to the calling thread until its next
// call of this function.
VLM_DEVICES_API const char* VlmDevicesJournal(void);
VLM_DEVICES_API void VlmDevicesClearJournal(void);
// Makes `function` answer `code` on its nth call from now (1: the next one), doing nothing
// else; several rules may wait. Functions that answer a handle or pointer answer null, yes/no
// functions answer code (0 is no). nth <= 0 removes the rules of function (of every function
// when function is null or empty).
VLM_DEVICES_API void VlmDevicesFailCall(const char* function, int32_t code, int32_t nth);
// The present state as description text (compact JSON); thread-owned like the journal.
VLM_DEVICES_API const char* VlmDevicesDescription(void);
// Why the last description (file or text) was refused; empty when it was accepted.
VLM_DEVICES_API const char* VlmDevicesLoadError(void);
// Uses of the screen list started (ScvFindScreens) and not yet ended (ScvReleaseScreens).
VLM_DEVICES_API int32_t VlmDevicesScreenUses(void);

}  // extern "C"

namespace vlm::devices {

// Screen-list uses: handles carry the generation they were made in and become void when the
// last use ends.
struct ScreenUses {
  uint32_t generation = 1;
  int32_t open = 0;
};

// Holds the lock of the state for its lifetime: one per substitute call. Not reentrant: code
// holding an Access must not call another function of this header.
class VLM_DEVICES_API Access {
 public:
  Access();
  ~Access();  // writes the state back when changed() was called
  Access(const Access&) = delete;
  Access& operator=(const Access&) = delete;

  // Journals "function arguments" and counts the call for failure injection; answers the code
  // an injection rule asks for, or nothing.
  std::optional<int32_t> enter(std::string_view function, std::string_view arguments);

  State& state();
  ScreenUses& screenUses();
  // The monitor with exactly this serial and product; null for null texts or none.
  Monitor* monitor(const char* serial, const char* product);
  // The sensor a handle of sensorHandle names, or null.
  Sensor* sensor(uint64_t handle);
  // The monitor a sensor hangs on, or null.
  Monitor* monitorOf(const Sensor& sensor);
  // The state changed in a way the devices keep: write it back on leaving.
  void changed() { changed_ = true; }

 private:
  bool changed_ = false;
};

// What a sensor on that monitor reads: its white now, or the patch it shows (nothing for an
// unknown monitor or when no patch is shown).
VLM_DEVICES_API std::optional<Measurement> measuredWhite(std::string_view serial,
                                                         std::string_view product);
VLM_DEVICES_API std::optional<Measurement> measuredPatch(std::string_view serial,
                                                         std::string_view product);
// The handle of the sensor with this device id in the present state; 0 for none. Handles stay
// valid until the state is replaced.
VLM_DEVICES_API uint64_t sensorHandle(std::string_view deviceId);
// A copy of a sensor's state, or nothing.
VLM_DEVICES_API std::optional<Sensor> sensorState(uint64_t handle);
// A copy of one monitor's state, or nothing.
VLM_DEVICES_API std::optional<Monitor> monitorState(std::string_view serial,
                                                    std::string_view product);
// The journal as lines (without their line ends).
VLM_DEVICES_API std::vector<std::string> journal();
// The file the state is backed by; empty while it runs from VlmDevicesLoad.
VLM_DEVICES_API std::string descriptionPath();

}  // namespace vlm::devices
