// Path helpers and data locations, shared by the core and the programs that prepare its data
// root.
#include "bridge/paths.h"

#include "platform/system.h"

namespace vlm {

namespace {

constexpr char kSep = sys::kSeparator;

bool isSeparator(char c) {
  return c == kSep || c == sys::kForeignSeparator;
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

std::string toUtf8(const std::string& text) {
  return text;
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
