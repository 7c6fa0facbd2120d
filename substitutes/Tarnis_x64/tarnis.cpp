// libTarnis_x64 on this machine: the monitor-control calls answered from the simulated monitors
// of libvlmdevices. Every call is journaled and may be failed by injection; a failed call does
// nothing else. Results besides 0: the kVlm codes of devices.h.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "substitutes/devices/devices.h"
#include "substitutes/devices/journal_text.h"
#include "substitutes/devices/profile_data.h"

#pragma GCC visibility push(default)
#include "platform/libTarnis_x64.h"
#pragma GCC visibility pop

namespace {

using vlm::devices::Access;
using vlm::devices::journalLine;
using vlm::devices::Monitor;

// The frame of every call on a named monitor: journal, injection, lookup, connection.
template <typename Body>
int32_t onMonitor(const char* function, const std::string& arguments, const char* serial,
                  const char* product, Body body) {
  Access access;
  // Journaling and injection come first, so a call on an unknown or disconnected monitor is
  // journaled as well, and an injected code wins over both lookup errors.
  if (const std::optional<int32_t> code = access.enter(function, arguments)) return *code;
  Monitor* monitor = access.monitor(serial, product);
  if (!monitor) return kVlmUnknownMonitor;
  if (!monitor->connected) return kVlmNotConnected;
  // Bodies can rely on a connected monitor and need to check just their own arguments and the
  // features they use.
  return body(access, *monitor);
}

// yes/no: an unknown or silent monitor supports nothing.
int32_t supported(const char* function, const char* serial, const char* product,
                  bool vlm::devices::Features::*feature) {
  Access access;
  // An injected code is passed on unchanged, so the result can be something other than 0 or 1.
  if (const std::optional<int32_t> code = access.enter(function, journalLine(serial, product))) {
    return *code;
  }
  const Monitor* monitor = access.monitor(serial, product);
  return monitor && monitor->connected && monitor->supported.*feature ? 1 : 0;
}

// Copies the whole name or nothing: a name of 7 characters needs a size of 8 for its terminator,
// and with 7 it is refused. The buffer is emptied before the lookup, so a refused name leaves an
// empty text.
int32_t copyName(const std::map<uint32_t, std::string>& names, uint32_t mode, char* buffer,
                 int32_t size) {
  if (!buffer || size <= 0) return kVlmInvalidArgument;
  buffer[0] = '\0';
  const auto name = names.find(mode);
  if (name == names.end() || name->second.size() >= static_cast<size_t>(size)) {
    return kVlmInvalidArgument;
  }
  std::memcpy(buffer, name->second.c_str(), name->second.size() + 1);
  return 0;
}

// The description keeps serials within 8 bytes and products within 16; cut anyway.
void copyText(const std::string& text, char* buffer, size_t size) {
  // One byte is kept for the terminator, so a size of 9 holds 8 characters. The size must be at
  // least 1, since size - 1 would wrap around at 0.
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// Rejects NaN and both infinities, which range comparisons alone can miss.
bool finite(std::initializer_list<double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// Makes the journal text before the call has checked its arguments, so it must cope with a null
// pointer and a bad count. It reads at most 16 flags, and a count of 0 or less gives a pair of
// quotes. Flags 1, 0, 1 with a count of 3 give "1,0,1".
std::string flagsText(const int32_t* flags, int32_t count) {
  if (!flags) return "null";
  std::string text;
  for (int32_t i = 0; i < std::clamp(count, 0, 16); ++i) {
    text += (i ? "," : "") + std::to_string(flags[i]);
  }
  return text.empty() ? "\"\"" : text;
}

}  // namespace

extern "C" {

// The capacity is journaled and does not limit the count that is returned.
int32_t TarnFind(int32_t* count, int32_t capacity) {
  Access access;
  if (const std::optional<int32_t> code = access.enter("TarnFind", journalLine(capacity))) {
    return *code;
  }
  if (!count) return kVlmInvalidArgument;
  // Disconnected monitors are left out, which matches the numbering in TarnGetSerialProduct:
  // indexes from 0 up to this count less one name a monitor.
  const auto& monitors = access.state().monitors;
  *count = static_cast<int32_t>(std::count_if(monitors.begin(), monitors.end(),
                                              [](const Monitor& m) { return m.connected; }));
  return 0;
}

int32_t TarnGetSerialProduct(int32_t index, char serial[9], char product[17]) {
  Access access;
  if (const std::optional<int32_t> code =
          access.enter("TarnGetSerialProduct", journalLine(index))) {
    return *code;
  }
  if (!serial || !product) return kVlmInvalidArgument;
  // The index counts connected monitors alone. With A disconnected and B and C connected, 0 names
  // B and 1 names C. A monitor that disconnects therefore shifts those after it.
  int32_t position = 0;
  for (const Monitor& m : access.state().monitors) {
    if (!m.connected) continue;
    // The position moves on for each connected monitor, matched or not. It starts at 0, so a
    // negative index matches none.
    if (position++ != index) continue;
    copyText(m.serial, serial, 9);
    copyText(m.product, product, 17);
    return 0;
  }
  return kVlmNoMonitorAtIndex;
}

// This call and its siblings differ in the member pointer they pass, which picks the flag that
// supported() reads.
int32_t TarnSupportedFlavor(const char* serial, const char* product) {
  return supported("TarnSupportedFlavor", serial, product, &vlm::devices::Features::flavor);
}
int32_t TarnSupportedMode(const char* serial, const char* product) {
  return supported("TarnSupportedMode", serial, product, &vlm::devices::Features::mode);
}
int32_t TarnSupportedFineContrast(const char* serial, const char* product) {
  return supported("TarnSupportedFineContrast", serial, product,
                   &vlm::devices::Features::fineContrast);
}
int32_t TarnSupportedMaxCandela(const char* serial, const char* product) {
  return supported("TarnSupportedMaxCandela", serial, product, &vlm::devices::Features::maxCandela);
}
// This flag guards TarnRollbackSystemChromaticity; TarnGetSystemChromaticity answers without it.
int32_t TarnSupportedSystemChromaticity(const char* serial, const char* product) {
  return supported("TarnSupportedSystemChromaticity", serial, product,
                   &vlm::devices::Features::systemChromaticity);
}
int32_t TarnSupportedStandardModeSelfCorrectionGain(const char* serial, const char* product) {
  return supported("TarnSupportedStandardModeSelfCorrectionGain", serial, product,
                   &vlm::devices::Features::standardModeSelfCorrectionGain);
}
int32_t TarnSupportedStandardModeSelfCorrectionTargetFactory(const char* serial,
                                                             const char* product) {
  return supported("TarnSupportedStandardModeSelfCorrectionTargetFactory", serial, product,
                   &vlm::devices::Features::standardModeSelfCorrectionTargetFactory);
}
// This flag concerns TarnShowColorPatchFixed alone; TarnShowColorPatch works without it.
int32_t TarnSupportedColorPatchFixed(const char* serial, const char* product) {
  return supported("TarnSupportedColorPatchFixed", serial, product,
                   &vlm::devices::Features::colorPatchFixed);
}

int32_t TarnGetMode(const char* serial, const char* product, uint32_t* mode) {
  return onMonitor("TarnGetMode", journalLine(serial, product), serial, product,
                   [&](Access&, Monitor& m) {
                     // The feature is tested before the pointer, so an unsupported monitor answers
                     // kVlmNotSupported even for a null argument.
                     if (!m.supported.mode) return kVlmNotSupported;
                     if (!mode) return kVlmInvalidArgument;
                     *mode = m.mode;
                     return 0;
                   });
}

int32_t TarnSetMode(const char* serial, const char* product, uint32_t mode) {
  return onMonitor("TarnSetMode", journalLine(serial, product, mode), serial, product,
                   [&](Access& access, Monitor& m) {
                     if (!m.supported.mode) return kVlmNotSupported;
                     // With no names listed, any mode is accepted. Otherwise the mode must be a
                     // key of the list: with names for 1 and 2, setting 3 is refused.
                     if (!m.modeNames.empty() && !m.modeNames.count(mode))
                       return kVlmInvalidArgument;
                     m.mode = mode;
                     // The change is reported after the field is written and on success alone, so
                     // a refused mode reports none.
                     access.changed();
                     return 0;
                   });
}

int32_t TarnGetFineContrast(const char* serial, const char* product, uint32_t* mode) {
  return onMonitor("TarnGetFineContrast", journalLine(serial, product), serial, product,
                   [&](Access&, Monitor& m) {
                     if (!m.supported.fineContrast) return kVlmNotSupported;
                     if (!mode) return kVlmInvalidArgument;
                     *mode = m.fineContrast;
                     return 0;
                   });
}

int32_t TarnSetFineContrast(const char* serial, const char* product, uint32_t mode) {
  return onMonitor("TarnSetFineContrast", journalLine(serial, product, mode), serial, product,
                   [&](Access& access, Monitor& m) {
                     if (!m.supported.fineContrast) return kVlmNotSupported;
                     // This follows the same rule as TarnSetMode, against the fine-contrast names:
                     // an empty list accepts any value.
                     if (!m.fineContrastNames.empty() && !m.fineContrastNames.count(mode)) {
                       return kVlmInvalidArgument;
                     }
                     m.fineContrast = mode;
                     access.changed();
                     return 0;
                   });
}

int32_t TarnGetModeName(const char* serial, const char* product, uint32_t mode, char* buffer,
                        int32_t size) {
  return onMonitor("TarnGetModeName", journalLine(serial, product, mode, size), serial, product,
                   [&](Access&, Monitor& m) {
                     if (!m.supported.mode) return kVlmNotSupported;
                     // The name is looked up for the mode passed in, which need not be the one in
                     // use. An unknown mode and a buffer that is too small give the same code.
                     return copyName(m.modeNames, mode, buffer, size);
                   });
}

int32_t TarnGetFineContrastName(const char* serial, const char* product, uint32_t mode,
                                char* buffer, int32_t size) {
  return onMonitor("TarnGetFineContrastName", journalLine(serial, product, mode, size), serial,
                   product, [&](Access&, Monitor& m) {
                     if (!m.supported.fineContrast) return kVlmNotSupported;
                     return copyName(m.fineContrastNames, mode, buffer, size);
                   });
}

int32_t TarnGetFlavor(const char* serial, const char* product, int32_t* flavor) {
  return onMonitor("TarnGetFlavor", journalLine(serial, product), serial, product,
                   [&](Access&, Monitor& m) {
                     if (!m.supported.flavor) return kVlmNotSupported;
                     if (!flavor) return kVlmInvalidArgument;
                     *flavor = m.flavor;
                     return 0;
                   });
}

// The maximum comes before the minimum in the parameters. These are the limits that TarnSetGain
// enforces, both ends included.
int32_t TarnGetRangeGain(const char* serial, const char* product, int32_t* maximum,
                         int32_t* minimum) {
  return onMonitor("TarnGetRangeGain", journalLine(serial, product), serial, product,
                   [&](Access&, Monitor& m) {
                     if (!maximum || !minimum) return kVlmInvalidArgument;
                     *maximum = m.gainMax;
                     *minimum = m.gainMin;
                     return 0;
                   });
}

int32_t TarnSetGain(const char* serial, const char* product, uint32_t gain, int32_t channel) {
  return onMonitor("TarnSetGain", journalLine(serial, product, gain, channel), serial, product,
                   [&](Access& access, Monitor& m) {
                     if (channel < 0 || channel > 2) return kVlmInvalidArgument;
                     // Comparing in 64 bits keeps a large unsigned gain from turning negative:
                     // 4294967295 stays that value instead of becoming -1, so it cannot slip under
                     // the maximum.
                     if (int64_t{gain} < m.gainMin || int64_t{gain} > m.gainMax) {
                       return kVlmInvalidArgument;
                     }
                     m.gains[channel] = gain;
                     access.changed();
                     return 0;
                   });
}

int32_t TarnGetGain(const char* serial, const char* product, uint32_t* gain, int32_t channel) {
  return onMonitor("TarnGetGain", journalLine(serial, product, channel), serial, product,
                   [&](Access&, Monitor& m) {
                     // The channel is checked before it indexes the gains, which have valid places
                     // 0 to 2.
                     if (!gain || channel < 0 || channel > 2) return kVlmInvalidArgument;
                     *gain = m.gains[channel];
                     return 0;
                   });
}

int32_t TarnGetSystemChromaticity(const char* serial, const char* product, ChromaticitySet* set) {
  return onMonitor("TarnGetSystemChromaticity", journalLine(serial, product), serial, product,
                   [&](Access&, Monitor& m) {
                     // The set is worked out from the monitor at each call, so it follows later
                     // changes to the monitor's state.
                     if (!set) return kVlmInvalidArgument;
                     *set = vlm::devices::systemChromaticityOf(m);
                     return 0;
                   });
}

int32_t TarnGetRGBWChromaticities(const char* serial, const char* product, ChromaticitySet* set) {
  return onMonitor("TarnGetRGBWChromaticities", journalLine(serial, product), serial, product,
                   [&](Access&, Monitor& m) {
                     if (!set) return kVlmInvalidArgument;
                     *set = vlm::devices::rgbwChromaticitiesOf(m);
                     return 0;
                   });
}

int32_t TarnRollbackSystemChromaticity(const char* serial, const char* product, int32_t which) {
  return onMonitor("TarnRollbackSystemChromaticity", journalLine(serial, product, which), serial,
                   product, [&](Access& access, Monitor& m) {
                     if (!m.supported.systemChromaticity) return kVlmNotSupported;
                     // Clears the optional value instead of writing a default in its place. The
                     // value of which is journaled and selects nothing.
                     m.systemChromaticity.reset();
                     access.changed();
                     return 0;
                   });
}

int32_t TarnGetMaxCandela(const char* serial, const char* product, double* candela) {
  return onMonitor("TarnGetMaxCandela", journalLine(serial, product), serial, product,
                   [&](Access&, Monitor& m) {
                     if (!m.supported.maxCandela) return kVlmNotSupported;
                     if (!candela) return kVlmInvalidArgument;
                     *candela = m.maxCandela;
                     return 0;
                   });
}

int32_t TarnRollbackMaxCandela(const char* serial, const char* product) {
  return onMonitor("TarnRollbackMaxCandela", journalLine(serial, product), serial, product,
                   [&](Access& access, Monitor& m) {
                     if (!m.supported.maxCandela) return kVlmNotSupported;
                     // The factory value itself is left untouched, so the rollback can be repeated
                     // with the same result.
                     m.maxCandela = m.factoryMaxCandela;
                     access.changed();
                     return 0;
                   });
}

int32_t TarnGetStandardModeSelfCorrectionTargetFactory(const char* serial, const char* product,
                                                       SelfCorrectionTarget* target) {
  return onMonitor("TarnGetStandardModeSelfCorrectionTargetFactory", journalLine(serial, product),
                   serial, product, [&](Access&, Monitor& m) {
                     // This reads the factory target, which is separate from the one
                     // TarnSetSelfCorrectionTarget stores and is not altered by it.
                     if (!m.supported.standardModeSelfCorrectionTargetFactory)
                       return kVlmNotSupported;
                     if (!target) return kVlmInvalidArgument;
                     *target = m.selfCorrection.factoryTarget;
                     return 0;
                   });
}

int32_t TarnSetSelfCorrectionTarget(const char* serial, const char* product,
                                    const SelfCorrectionTarget* target) {
  // The journal text is built before the target is checked, so a null target must not be read
  // here. The cast gives the null a text type that journalLine can take.
  const std::string arguments =
      target ? journalLine(serial, product, target->kind, target->p, target->q, target->r)
             : journalLine(serial, product, static_cast<const char*>(nullptr));
  return onMonitor("TarnSetSelfCorrectionTarget", arguments, serial, product,
                   [&](Access& access, Monitor& m) {
                     // The three numbers must be finite; the kind is stored as given.
                     if (!target || !finite({target->p, target->q, target->r})) {
                       return kVlmInvalidArgument;
                     }
                     m.selfCorrection.target = *target;
                     // Clearing the padding keeps whatever bytes the caller left there out of the
                     // stored state.
                     m.selfCorrection.target.padding = 0;
                     access.changed();
                     return 0;
                   });
}

int32_t TarnSetSelfTargetIndex(const char* serial, const char* product, int32_t index) {
  return onMonitor("TarnSetSelfTargetIndex", journalLine(serial, product, index), serial, product,
                   [&](Access& access, Monitor& m) {
                     m.selfCorrection.targetIndex = index;
                     access.changed();
                     return 0;
                   });
}

int32_t TarnGetStandardModeSelfCorrectionGain(const char* serial, const char* product, double* red,
                                              double* green, double* blue) {
  return onMonitor("TarnGetStandardModeSelfCorrectionGain", journalLine(serial, product), serial,
                   product, [&](Access&, Monitor& m) {
                     // These are the gains that TarnLockSelfCalibration moves step by step, so
                     // values read during a run can lie between the old and the final ones.
                     if (!m.supported.standardModeSelfCorrectionGain) return kVlmNotSupported;
                     if (!red || !green || !blue) return kVlmInvalidArgument;
                     *red = m.selfCorrection.gains[0];
                     *green = m.selfCorrection.gains[1];
                     *blue = m.selfCorrection.gains[2];
                     return 0;
                   });
}

int32_t TarnSetStandardModeSelfCorrectionGain(const char* serial, const char* product, double red,
                                              double green, double blue) {
  return onMonitor("TarnSetStandardModeSelfCorrectionGain",
                   journalLine(serial, product, red, green, blue), serial, product,
                   [&](Access& access, Monitor& m) {
                     if (!m.supported.standardModeSelfCorrectionGain) return kVlmNotSupported;
                     // The range the description accepts, so the state always reads back.
                     for (double g : {red, green, blue}) {
                       // The test is written as a negation so that NaN is refused too: both
                       // comparisons are false for NaN, while g < 0.0 || g > 10.0 would let it
                       // through. The loop ends before anything is stored, so one bad gain leaves
                       // all three as they were.
                       if (!(g >= 0.0 && g <= 10.0)) return kVlmInvalidArgument;
                     }
                     m.selfCorrection.gains = {red, green, blue};
                     access.changed();
                     return 0;
                   });
}

int32_t TarnSetEnableSelfCalibrationMode(const char* serial, const char* product,
                                         const int32_t* flags, int32_t count) {
  // The count is journaled on its own as well, because flagsText shows at most 16 flags and hides
  // a negative count.
  return onMonitor(
      "TarnSetEnableSelfCalibrationMode",
      journalLine(serial, product) + " " + flagsText(flags, count) + " " + std::to_string(count),
      serial, product, [&](Access&, Monitor& m) {
        if (!flags || count < 1 || count > kTarnSelfCalibrationFlags) {
          return kVlmInvalidArgument;
        }
        // Clearing first makes a short list switch off the rest: a single flag of 1 leaves the
        // first at 1 and the others at 0. The count was checked above, so the copy stays within
        // the array.
        m.selfCorrection.enableFlags.fill(0);
        std::copy(flags, flags + count, m.selfCorrection.enableFlags.begin());
        return 0;
      });
}

int32_t TarnSetSelfCalibrationState(const char* serial, const char* product, int32_t state) {
  return onMonitor("TarnSetSelfCalibrationState", journalLine(serial, product, state), serial,
                   product, [&](Access&, Monitor& m) {
                     // State 1 starts a run and state 0 stops one. Stopping does not apply the
                     // result gains, so the gains stay where the polls so far have brought them.
                     if (state != 0 && state != 1) return kVlmInvalidArgument;
                     auto& run = m.selfCorrection;
                     run.state = state;
                     run.running = state == 1;
                     // Each start reloads the number of busy answers, so restarting during a run
                     // begins the waiting again. After a stop the value has no effect, since it is
                     // read while a run is on.
                     run.pollsLeft = run.busyPolls;
                     // A new run drops an earlier lock, which TarnLockSelfCalibration can set
                     // again once the run is over.
                     if (run.running) run.locked = false;
                     return 0;
                   });
}

int32_t TarnLockSelfCalibration(const char* serial, const char* product, int32_t which, bool lock) {
  // Callers poll this function until the run is over. With busyPolls at 2, the first two calls
  // answer kVlmBusy and the third ends the run and sets the lock. The value of which is journaled
  // and changes nothing.
  return onMonitor("TarnLockSelfCalibration", journalLine(serial, product, which, lock), serial,
                   product, [&](Access& access, Monitor& m) {
                     auto& run = m.selfCorrection;
                     if (run.running && run.pollsLeft > 0) {
                       // The built-in sensor works toward the gains the run will leave: an
                       // equal share of the way at each poll, the last share when it locks.
                       if (run.resultGains) {
                         for (int i = 0; i < 3; ++i) {
                           // Dividing the remaining distance by the steps still to come gives
                           // equal steps. From 1.0 to 1.6 with two polls left, the gain gets a
                           // third of 0.6 and is 1.2, then half of 0.4 and is 1.4; the locking
                           // call brings 1.6.
                           run.gains[i] +=
                               ((*run.resultGains)[i] - run.gains[i]) / (run.pollsLeft + 1);
                         }
                         access.changed();
                       }
                       // The count drops after the step, because the division above needs the
                       // polls left with this one included.
                       --run.pollsLeft;
                       return kVlmBusy;
                     }
                     // Reached once no busy polls are left, or at once when busyPolls is 0.
                     // Without a run, the call goes straight to the lock.
                     if (run.running) {
                       // The run ends: the monitor keeps the gains it found.
                       run.running = false;
                       run.state = 0;
                       // Assigning the result itself removes any rounding left by the steps, and
                       // covers a run that had no busy polls. The result stays stored, so a later
                       // run heads for the same gains.
                       if (run.resultGains) {
                         run.gains = *run.resultGains;
                         access.changed();
                       }
                     }
                     // The argument decides the lock, so a call with false also waits for the run
                     // and ends it, but leaves the monitor unlocked.
                     run.locked = lock;
                     return 0;
                   });
}

int32_t TarnUnlockSelfCalibration(const char* serial, const char* product, int32_t which) {
  return onMonitor("TarnUnlockSelfCalibration", journalLine(serial, product, which), serial,
                   product, [&](Access&, Monitor& m) {
                     // Clears the lock alone: a run in progress goes on, and its remaining polls
                     // stay as they are.
                     m.selfCorrection.locked = false;
                     return 0;
                   });
}

int32_t TarnGetUsageTime(const char* serial, const char* product, uint32_t* hours) {
  return onMonitor("TarnGetUsageTime", journalLine(serial, product), serial, product,
                   [&](Access&, Monitor& m) {
                     if (!hours) return kVlmInvalidArgument;
                     *hours = m.usageTime;
                     return 0;
                   });
}

uint16_t TarnGetPanelRevision(const char* serial, const char* product) {
  Access access;
  if (const std::optional<int32_t> code =
          access.enter("TarnGetPanelRevision", journalLine(serial, product))) {
    // The result has no room for a negative code, so an injected one is cut to 16 bits: -1 arrives
    // as 65535.
    return static_cast<uint16_t>(*code);
  }
  const Monitor* monitor = access.monitor(serial, product);
  // Zero covers both an unknown and a disconnected monitor, so the caller cannot tell them apart
  // here.
  return monitor && monitor->connected ? monitor->panelRevision : 0;
}

int32_t TarnSave(const char* serial, const char* product, uint8_t flag) {
  return onMonitor("TarnSave", journalLine(serial, product, flag), serial, product,
                   [&](Access&, Monitor& m) {
                     // Saving records the flag and copies no settings.
                     m.saveFlag = flag;
                     return 0;
                   });
}

int32_t TarnShowColorPatch(const char* serial, const char* product, const ColorPatch* patch) {
  // The patch's fields are read for the journal before the body checks the pointer, so the null
  // case needs its own text.
  const std::string arguments =
      patch ? journalLine(serial, product, patch->channel[0], patch->channel[1], patch->channel[2],
                          patch->kind, patch->x, patch->y, patch->width, patch->height)
            : journalLine(serial, product, static_cast<const char*>(nullptr));
  return onMonitor("TarnShowColorPatch", arguments, serial, product, [&](Access&, Monitor& m) {
    if (!patch || !finite({patch->channel[0], patch->channel[1], patch->channel[2]})) {
      return kVlmInvalidArgument;
    }
    // The patch must lie on the screen.
    const int64_t right = int64_t{patch->x} + patch->width;
    // Widening x and y before adding avoids overflow: an x of 2147483647 with a width of 1 gives
    // 2147483648 in 64 bits, which the test below then refuses.
    const int64_t bottom = int64_t{patch->y} + patch->height;
    // A patch may touch the right and bottom edges: on a width of 1920, an x of 1900 with a width
    // of 20 is accepted and a width of 21 is refused. Empty patches are refused as well.
    if (patch->x < 0 || patch->y < 0 || patch->width <= 0 || patch->height <= 0 ||
        right > m.width || bottom > m.height) {
      return kVlmInvalidArgument;
    }
    // The patch is built from a fresh value, so nothing of an earlier one remains, such as its
    // fixed mark.
    vlm::devices::ShownPatch shown;
    shown.channel = {patch->channel[0], patch->channel[1], patch->channel[2]};
    shown.kind = patch->kind;
    shown.x = patch->x;
    shown.y = patch->y;
    shown.width = patch->width;
    shown.height = patch->height;
    // Stored last, after the checks have passed, so a refused call leaves the patch shown before
    // in place. It stays until another patch replaces it or TarnHideColorPatch clears it.
    m.patch = shown;
    return 0;
  });
}

int32_t TarnShowColorPatchFixed(const char* serial, const char* product,
                                const FixedColorPatch* patch) {
  const std::string arguments =
      patch ? journalLine(serial, product, patch->channel[0], patch->channel[1], patch->channel[2],
                          patch->kind)
            : journalLine(serial, product, static_cast<const char*>(nullptr));
  return onMonitor("TarnShowColorPatchFixed", arguments, serial, product, [&](Access&, Monitor& m) {
    // The feature comes before the argument check, so a null patch on a monitor without it answers
    // kVlmNotSupported.
    if (!m.supported.colorPatchFixed) return kVlmNotSupported;
    if (!patch || !finite({patch->channel[0], patch->channel[1], patch->channel[2]})) {
      return kVlmInvalidArgument;
    }
    vlm::devices::ShownPatch shown;
    shown.channel = {patch->channel[0], patch->channel[1], patch->channel[2]};
    shown.fixed = true;
    shown.kind = patch->kind;
    // The caller gives no position: the patch takes the rectangle of the monitor's sensor. Without
    // one, the position and size keep the defaults of ShownPatch and the call still succeeds.
    if (m.sensorRect) {
      shown.x = static_cast<int32_t>(m.sensorRect->x);
      shown.y = static_cast<int32_t>(m.sensorRect->y);
      shown.width = static_cast<int32_t>(m.sensorRect->width);
      shown.height = static_cast<int32_t>(m.sensorRect->height);
    }
    m.patch = shown;
    return 0;
  });
}

int32_t TarnHideColorPatch(const char* serial, const char* product) {
  return onMonitor("TarnHideColorPatch", journalLine(serial, product), serial, product,
                   [&](Access&, Monitor& m) {
                     // Clears either kind of patch, and succeeds as well when none is shown.
                     m.patch.reset();
                     return 0;
                   });
}

int32_t TarnGetNativeResolution(const char* serial, const char* product, uint32_t* width,
                                uint32_t* height) {
  return onMonitor("TarnGetNativeResolution", journalLine(serial, product), serial, product,
                   [&](Access&, Monitor& m) {
                     // Both pointers are checked before either is written, so a failed call leaves
                     // the caller's values alone.
                     if (!width || !height) return kVlmInvalidArgument;
                     *width = m.width;
                     *height = m.height;
                     return 0;
                   });
}

int32_t TarnGetSensorMeasurementRect(const char* serial, const char* product, uint16_t* x,
                                     uint16_t* y, uint16_t* width, uint16_t* height) {
  return onMonitor("TarnGetSensorMeasurementRect", journalLine(serial, product), serial, product,
                   [&](Access&, Monitor& m) {
                     // A monitor without a sensor rectangle answers kVlmNotSupported, whatever
                     // pointers were passed. There is no separate feature flag for it.
                     if (!m.sensorRect) return kVlmNotSupported;
                     if (!x || !y || !width || !height) return kVlmInvalidArgument;
                     *x = static_cast<uint16_t>(m.sensorRect->x);
                     *y = static_cast<uint16_t>(m.sensorRect->y);
                     *width = static_cast<uint16_t>(m.sensorRect->width);
                     *height = static_cast<uint16_t>(m.sensorRect->height);
                     return 0;
                   });
}

int32_t TarnGetSensorMeasurementPosition(const char* serial, const char* product, uint32_t* x,
                                         uint32_t* y, int32_t which) {
  return onMonitor("TarnGetSensorMeasurementPosition", journalLine(serial, product, which), serial,
                   product, [&](Access&, Monitor& m) {
                     // The position is held apart from the rectangle, so a monitor can have one
                     // without the other. The value of which is journaled and does not choose
                     // between positions.
                     if (!m.sensorPosition) return kVlmNotSupported;
                     if (!x || !y) return kVlmInvalidArgument;
                     *x = m.sensorPosition->x;
                     *y = m.sensorPosition->y;
                     return 0;
                   });
}

int32_t TarnProfGetData(const char* serial, const char* product, uint8_t* buffer) {
  return onMonitor("TarnProfGetData", journalLine(serial, product), serial, product,
                   [&](Access&, Monitor& m) {
                     if (!buffer) return kVlmInvalidArgument;
                     // The data is filled in a local object and then copied as bytes, so the
                     // caller's byte buffer needs no particular alignment.
                     VlmProfileData data;
                     vlm::devices::fillProfileData(m, data);
                     // No size is passed in, so the caller must provide at least
                     // sizeof(VlmProfileData) bytes.
                     std::memcpy(buffer, &data, sizeof data);
                     return 0;
                   });
}

}  // extern "C"
