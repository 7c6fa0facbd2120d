// Provisioning of the data root's plug-ins folder from the staged one.
#include "bridge/provision.h"

#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "platform/system.h"

namespace vlm {

namespace {

namespace fs = std::filesystem;

fs::path coreInside(const fs::path& plugins) {
  return plugins / "exports" / sys::kPlatformFolder /
         (std::string("libvlm2Core") + sys::kLibrarySuffix);
}

bool holdsCore(const fs::path& plugins) {
  std::error_code error;
  return fs::is_regular_file(coreInside(plugins), error);
}

// Through a temporary name and a rename, so a program that has the old library mapped keeps
// its copy intact. The name is the copier's own: two starts provisioning a fresh root at once
// would otherwise rename each other's temporary away.
bool copyFile(const fs::path& from, const fs::path& to, std::error_code& error) {
  fs::create_directories(to.parent_path(), error);
  if (error) return false;
  fs::path temporary = to;
  temporary += ".provisioning-" + std::to_string(std::random_device{}());
  fs::copy_file(from, temporary, fs::copy_options::overwrite_existing, error);
  if (!error) fs::rename(temporary, to, error);
  if (!error) return true;
  std::error_code ignored;
  fs::remove(temporary, ignored);
  return false;
}

bool atLeastAsNew(const fs::path& installed, const fs::path& staged) {
  std::error_code first, second;
  const auto installedTime = fs::last_write_time(installed, first);
  const auto stagedTime = fs::last_write_time(staged, second);
  return !first && !second && installedTime >= stagedTime;
}

}  // namespace

std::string stagedPluginsFolder(const std::string& programFolder) {
  if (programFolder.empty()) return "";
  const fs::path program = sys::utf8Path(programFolder);
  for (const fs::path& candidate : {program / "plugins", program / "../lib/velmora/plugins"}) {
    if (holdsCore(candidate)) return sys::pathUtf8(candidate.lexically_normal());
  }
  return "";
}

// Paths made from the texts through sys::utf8Path: on Windows a narrow text would be read in the
// ANSI code page, and a root named "café" would be provisioned into another folder.
bool provisionPlugins(const std::string& stagedText, const std::string& installedText,
                      std::string& error) {
  error.clear();
  const fs::path staged = sys::utf8Path(stagedText);
  const fs::path installed = sys::utf8Path(installedText);
  if (stagedText.empty() || !holdsCore(staged)) {
    error = "no staged plug-ins folder (" + stagedText + ")";
    return false;
  }
  if (installedText.empty() || installed.is_relative()) {
    error = "no data root: set VELMORA_ROOT, XDG_DATA_HOME or HOME";
    return false;
  }
  const fs::path stagedCore = coreInside(staged);
  const fs::path installedCore = coreInside(installed);
  if (holdsCore(installed) && atLeastAsNew(installedCore, stagedCore)) return true;

  std::error_code code;
  std::vector<fs::path> files;
  for (fs::recursive_directory_iterator it(staged, code), end; !code && it != end;
       it.increment(code)) {
    if (it->is_regular_file(code) && it->path() != stagedCore) files.push_back(it->path());
  }
  files.push_back(stagedCore);
  for (const fs::path& file : files) {
    if (code || !copyFile(file, installed / fs::relative(file, staged, code), code)) break;
  }
  if (code) {
    error = "cannot provision " + installedText + ": " + code.message();
    return false;
  }
  return true;
}

}  // namespace vlm
