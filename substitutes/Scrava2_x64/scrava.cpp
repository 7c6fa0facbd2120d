// libScrava2_x64 on this machine: the screens of libvlmdevices and their profile association.
// Handles are tokens (use generation, index), never pointers into the state, so a void or
// foreign handle is recognised and answered no or null instead of being followed.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "substitutes/common/data_root.h"
#include "substitutes/devices/devices.h"
#include "substitutes/devices/journal_text.h"

#pragma GCC visibility push(default)
#include "platform/libScrava2_x64.h"
#pragma GCC visibility pop

namespace {

using vlm::devices::Access;
using vlm::devices::journalLine;
using vlm::devices::Screen;

// A token keeps the screen's index plus one in its low 20 bits and the generation above them:
// generation 3 with index 0 gives 0x300001.
constexpr int kIndexBits = 20;
constexpr uintptr_t kIndexMask = (uintptr_t{1} << kIndexBits) - 1;

ScvScreenHandle handleFor(uint32_t generation, size_t index) {
  // Adding one keeps the low bits of the first screen's token from being zero, which screenOf
  // treats as no screen.
  return reinterpret_cast<ScvScreenHandle>((uintptr_t{generation} << kIndexBits) | (index + 1));
}

// The screen of a handle made in the running use, or null.
Screen* screenOf(Access& access, ScvScreenHandle handle) {
  const auto token = reinterpret_cast<uintptr_t>(handle);
  const vlm::devices::ScreenUses& uses = access.screenUses();
  const size_t index = (token & kIndexMask);
  // A token is refused when no use is open, when its low bits are zero, or when it was made under
  // another generation. The last test is what voids handles kept from an earlier use.
  if (uses.open <= 0 || index == 0 || (token >> kIndexBits) != uses.generation) return nullptr;
  auto& screens = access.state().screens;
  // The index is still one-based here, hence the <=: with two screens, 1 and 2 pass and 3 gives
  // null.
  return index <= screens.size() ? &screens[index - 1] : nullptr;
}

std::string handleText(Access& access, ScvScreenHandle handle) {
  const Screen* screen = screenOf(access, handle);
  return screen ? screen->name : "void";
}

// Fills a descriptor's tag byte and its 13 text bytes. A shorter text is ended by a newline and
// padded with spaces, so "AB" becomes A, B, newline and ten spaces. A text of 13 bytes or more
// fills the field with no newline.
void putText(uint8_t* descriptor, uint8_t tag, const std::string& text) {
  descriptor[3] = tag;
  std::memset(descriptor + 5, ' ', 13);
  const size_t n = std::min<size_t>(text.size(), 13);
  std::memcpy(descriptor + 5, text.data(), n);
  if (n < 13) descriptor[5 + n] = '\n';
}

// Scales a coordinate to 0..1023, rounding to the nearest: 0.64 gives 654.72 and so 655. Clamping
// first keeps the result within ten bits.
uint16_t tenBits(double v) {
  return static_cast<uint16_t>(std::lround(std::clamp(v, 0.0, 1.0) * 1023.0));
}

// A 128-byte EDID base block: the monitor's name, serial and native chromaticities.
std::array<uint8_t, 128> makeEdid(const Screen& screen, const vlm::devices::Monitor* monitor) {
  std::array<uint8_t, 128> e{};
  const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  std::memcpy(e.data(), header, 8);
  // EDID packs the maker as three letters of five bits each, A being 1: 15, 18 and 22 give 0x3E56.
  // It is stored high byte first, unlike the product code below.
  const uint16_t maker = ('O' - '@') << 10 | ('R' - '@') << 5 | ('V' - '@');
  e[8] = maker >> 8;
  e[9] = maker & 0xFF;
  const std::string name = monitor ? monitor->product : screen.name;
  // The product code is the low 16 bits of the name's hash, so screens with the same name share it
  // within a run.
  const uint16_t code = static_cast<uint16_t>(std::hash<std::string>{}(name));
  e[10] = code & 0xFF;
  e[11] = code >> 8;
  e[16] = 1;
  e[17] = 33;  // 2023
  e[18] = 1;
  e[19] = 4;
  e[20] = 0xA5;
  e[21] = 60;
  e[22] = 34;
  e[23] = 120;  // gamma 2.2
  e[24] = 0x06;
  if (monitor) {
    const auto& p = monitor->native;
    const uint16_t c[8] = {tenBits(p.red.x),   tenBits(p.red.y),  tenBits(p.green.x),
                           tenBits(p.green.y), tenBits(p.blue.x), tenBits(p.blue.y),
                           tenBits(p.white.x), tenBits(p.white.y)};
    // Each ten-bit coordinate is split: its low two bits are packed four to a byte here, its high
    // eight bits follow in bytes 27 to 34. A red x of 655 puts 3 in the top bits of byte 25 and
    // 163 in byte 27.
    e[25] = static_cast<uint8_t>((c[0] & 3) << 6 | (c[1] & 3) << 4 | (c[2] & 3) << 2 | (c[3] & 3));
    e[26] = static_cast<uint8_t>((c[4] & 3) << 6 | (c[5] & 3) << 4 | (c[6] & 3) << 2 | (c[7] & 3));
    for (int i = 0; i < 8; ++i)
      e[27 + i] = static_cast<uint8_t>(c[i] >> 2);
  }
  // In EDID, a pair of 1 bytes marks a standard timing slot as unused.
  for (int i = 38; i < 54; ++i)
    e[i] = 1;
  putText(&e[54], 0xFF, monitor ? monitor->serial : "");
  putText(&e[72], 0xFC, name);
  e[93] = 0x10;  // dummy descriptors
  e[111] = 0x10;
  // The last byte brings the sum of the whole block to 0 modulo 256, so it must be computed after
  // every other byte is set. A sum of 0xFE gives 2, and a sum of 0 gives 0 through the cast.
  uint8_t sum = 0;
  for (int i = 0; i < 127; ++i)
    sum = static_cast<uint8_t>(sum + e[i]);
  e[127] = static_cast<uint8_t>(0x100 - sum);
  return e;
}

// EDID blocks stay readable for the life of the process, so a pointer handed out is never left
// dangling when a use ends or the state is replaced. Guarded by the devices lock.
const void* edidPointer(const Screen& screen, const vlm::devices::Monitor* monitor) {
  // The block itself is the key, and map nodes do not move, so equal content gives the same
  // pointer again. Changed content adds a new block and leaves the earlier one as it was.
  static auto* blocks = new std::map<std::array<uint8_t, 128>, int>;
  return blocks->emplace(makeEdid(screen, monitor), 0).first->first.data();
}

bool profileExists(const std::string& path) {
  std::filesystem::path p(path);
  // A relative name is looked up in the colour folder, not in the working directory.
  if (p.is_relative()) p = std::filesystem::path(vlm::substitute::colorFolder()) / p;
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

}  // namespace

extern "C" {

int32_t ScvFindScreens(void) {
  Access access;
  if (const std::optional<int32_t> code = access.enter("ScvFindScreens", "")) return *code;
  vlm::devices::ScreenUses& uses = access.screenUses();
  // Only the first open use starts a new generation. A nested call raises the count alone, so
  // handles already given out stay valid.
  if (uses.open == 0) ++uses.generation;
  ++uses.open;
  return static_cast<int32_t>(access.state().screens.size());
}

ScvScreenHandle ScvGetScreenForMonitor(const char* serial, const char* product) {
  Access access;
  // Any injected code, even 0, ends in null, because a handle result cannot carry a code.
  if (access.enter("ScvGetScreenForMonitor", journalLine(serial, product))) return nullptr;
  const vlm::devices::ScreenUses& uses = access.screenUses();
  // A screen without a monitor has empty texts: an empty serial names none.
  if (uses.open <= 0 || !serial || !product || !*serial) return nullptr;
  const auto& screens = access.state().screens;
  for (size_t i = 0; i < screens.size(); ++i) {
    if (screens[i].monitorSerial == serial && screens[i].monitorProduct == product) {
      return handleFor(uses.generation, i);
    }
  }
  return nullptr;
}

ScvScreenHandle ScvGetScreenAtIndex(int32_t index) {
  Access access;
  if (access.enter("ScvGetScreenAtIndex", journalLine(index))) return nullptr;
  const vlm::devices::ScreenUses& uses = access.screenUses();
  if (uses.open <= 0 || index < 0 || static_cast<size_t>(index) >= access.state().screens.size()) {
    return nullptr;
  }
  return handleFor(uses.generation, static_cast<size_t>(index));
}

const void* ScvGetScreenEdid(ScvScreenHandle handle) {
  Access access;
  if (access.enter("ScvGetScreenEdid", handleText(access, handle))) return nullptr;
  const Screen* screen = screenOf(access, handle);
  if (!screen || !screen->edid) return nullptr;
  // The monitor may be missing; the block then takes the screen's name, an empty serial and zero
  // chromaticities.
  return edidPointer(*screen,
                     access.monitor(screen->monitorSerial.c_str(), screen->monitorProduct.c_str()));
}

int32_t ScvIsScreenPrimary(ScvScreenHandle handle) {
  Access access;
  if (const std::optional<int32_t> code =
          access.enter("ScvIsScreenPrimary", handleText(access, handle))) {
    return *code;
  }
  const Screen* screen = screenOf(access, handle);
  return screen && screen->primary ? 1 : 0;
}

int32_t ScvIsScreenMirroring(ScvScreenHandle handle) {
  Access access;
  if (const std::optional<int32_t> code =
          access.enter("ScvIsScreenMirroring", handleText(access, handle))) {
    return *code;
  }
  const Screen* screen = screenOf(access, handle);
  return screen && screen->mirroring ? 1 : 0;
}

int32_t ScvGetScreenProfile(ScvScreenHandle handle, char* buffer, uint32_t* length) {
  Access access;
  const std::string arguments =
      handleText(access, handle) + " " + (length ? std::to_string(*length) : std::string("null"));
  if (const std::optional<int32_t> code = access.enter("ScvGetScreenProfile", arguments)) {
    return *code;
  }
  const Screen* screen = screenOf(access, handle);
  if (!screen || !buffer || !length || *length == 0) return 0;
  // The buffer is emptied before the remaining checks, so a caller that gets 0 from here on finds
  // an empty text in it.
  buffer[0] = '\0';
  if (screen->profile.empty()) return 0;
  // The length is written whether or not the profile fits, so a caller can retry with a larger
  // buffer. For "a.icc" and a length of 4, it becomes 6 and the answer is 0. An empty profile
  // returns earlier and leaves the length alone.
  const size_t needed = screen->profile.size() + 1;
  const bool fits = needed <= *length;
  *length = static_cast<uint32_t>(needed);
  if (!fits) return 0;
  std::memcpy(buffer, screen->profile.c_str(), needed);
  return 1;
}

int32_t ScvSetScreenProfile(ScvScreenHandle handle, const char* path) {
  Access access;
  if (const std::optional<int32_t> code = access.enter(
          "ScvSetScreenProfile", handleText(access, handle) + " " + journalLine(path))) {
    return *code;
  }
  Screen* screen = screenOf(access, handle);
  if (!screen) return 0;
  // Null removes the association, while an empty path is refused further down.
  if (!path) {
    screen->profile.clear();
    access.changed();
    return 1;
  }
  // As the system does, only an installed profile file can be associated.
  if (!*path || std::strlen(path) > 4096 || !profileExists(path)) return 0;
  // The path is kept as given, so a relative one stays relative although the check resolved it.
  screen->profile = path;
  access.changed();
  return 1;
}

void ScvReleaseScreens(void) {
  // Callers release from destructors, so nothing may leave here; a journal line that finds no
  // memory does not keep the list open.
  try {
    Access access;
    bool injected = false;
    // If journaling throws, injected stays false and the release still goes through.
    try {
      injected = access.enter("ScvReleaseScreens", "").has_value();
    } catch (...) {
    }
    if (injected) return;
    vlm::devices::ScreenUses& uses = access.screenUses();
    if (uses.open > 0) --uses.open;
    // Raising the generation here as well voids the handles as the last use ends. From 5, a find
    // makes it 6, the release 7 and the next find 8.
    if (uses.open == 0) ++uses.generation;
  } catch (...) {
  }
}

}  // extern "C"
