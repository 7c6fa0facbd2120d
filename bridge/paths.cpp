// Path helpers and data locations, shared by the core and the programs that prepare its data
// root.
#include "bridge/paths.h"

#include <cstdint>
#include <string_view>

#include "platform/system.h"

namespace vlm {

namespace {

constexpr char kSep = sys::kSeparator;

bool isSeparator(char c) {
  return c == kSep || c == sys::kForeignSeparator;
}

// The length of the well-formed UTF-8 sequence at the start of text (no overlong form, no
// surrogate, nothing past U+10FFFF); 0 when none starts there.
size_t utf8SequenceLength(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length = 0;
  uint8_t low = 0x80;  // bounds of the second byte
  uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : low;
    high = lead == 0xED ? 0x9F : high;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : low;
    high = lead == 0xF4 ? 0x8F : high;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

}  // namespace

std::string normalizePath(const std::string& path) {
  std::string result = path;
  if (!result.empty() && isSeparator(result.back())) result.pop_back();
  for (char& c : result) {
    if (c == sys::kForeignSeparator) c = kSep;
  }
  return result;
}

std::string joinPath(const std::string& first, const std::string& second) {
  // Either separator counts as leading, as both count as trailing in normalizePath.
  const std::string rest =
      !second.empty() && isSeparator(second.front()) ? second.substr(1) : second;
  if (first.empty()) return normalizePath(rest);
  return normalizePath(first + kSep + rest);
}

std::string userDataFolder() {
  return normalizePath(sys::specialFolder(sys::Folder::UserAppData));
}

std::string machineDataFolder() {
  return normalizePath(sys::specialFolder(sys::Folder::CommonAppData));
}

std::string programFolder() {
  const std::string program = normalizePath(sys::executablePath());
  const size_t last = program.rfind(kSep);
  return last == std::string::npos ? program : program.substr(0, last);
}

bool ensureFolder(const std::string& path) {
  const size_t last = path.find_last_of("/\\");
  if (last == std::string::npos) return true;
  const std::string folder = normalizePath(path.substr(0, last));
  return folder.empty() || sys::createDirectories(folder);
}

bool fileExists(const std::string& path) {
  return sys::fileExists(path);
}

// Texts are already UTF-8 here, except file names, which are any bytes: JSON answers and the
// files the core writes must hold UTF-8, so each byte that starts no well-formed sequence
// becomes U+FFFD, as the system's code-page conversion would do.
std::string toUtf8(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const size_t length = utf8SequenceLength(std::string_view(text).substr(at));
    if (length == 0) {
      result += "\xEF\xBF\xBD";
      ++at;
      continue;
    }
    result.append(text, at, length);
    at += length;
  }
  return result;
}

std::string libraryPath(const std::string& folder, const std::string& name) {
  return joinPath(folder, name + sys::kLibrarySuffix);
}

std::string pluginsFolder() {
  return joinPath(joinPath(machineDataFolder(), kMachineProductFolder), "plugins");
}

std::string cacheFolder() {
  return joinPath(joinPath(userDataFolder(), kUserProductFolder), "cache");
}

std::string configFile() {
  return joinPath(joinPath(userDataFolder(), kUserProductFolder), "config.json");
}

std::string logFolder() {
  return joinPath(joinPath(userDataFolder(), kMachineProductFolder), "log");
}

std::string localStorageFolder() {
  return joinPath(joinPath(userDataFolder(), kMachineProductFolder), "localStorage");
}

std::string rotationCountFile() {
  // Joined with plain '/' rather than joinPath, as the product does for this one file; only a
  // missing machine folder drops the leading one, so the path stays relative.
  const std::string tail = std::string(kMachineProductFolder) + "/iccprof-rotation-count.txt";
  const std::string machine = machineDataFolder();
  return machine.empty() ? tail : machine + "/" + tail;
}

}  // namespace vlm
