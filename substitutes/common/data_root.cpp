// Data root resolution for the substitute libraries, by the core's rule: the same environment
// gives the same root in both (a test holds them together).
#include "substitutes/common/data_root.h"

#include <errno.h>
#ifdef _WIN32
#include <windows.h>

#include "platform/win32/wide.h"
#else
#include <pwd.h>
#include <unistd.h>
#endif

#include <cstdlib>

namespace vlm::substitute {

namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

#ifndef _WIN32
// The account's home folder; getpwuid_r, since the host calls in on several threads.
std::string accountHome() {
  std::string buffer(16384, '\0');
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    return rc == 0 && found && entry.pw_dir ? entry.pw_dir : "";
  }
}
#endif

[[maybe_unused]] std::string joined(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + '/' + name;
}

// "/r/" and "/r" are the same root; "/" itself stays.
std::string withoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

}  // namespace

std::string dataRoot() {
  const std::string root = environment("VELMORA_ROOT");
  if (!root.empty()) return withoutTrailingSeparators(root);
#ifdef _WIN32
  // Windows has no data root: without $VELMORA_ROOT the folders are the system's own.
  return "";
#else
  const std::string dataHome = environment("XDG_DATA_HOME");
  if (!dataHome.empty()) return withoutTrailingSeparators(joined(dataHome, "velmora"));
  std::string home = environment("HOME");
  if (home.empty()) home = accountHome();
  if (home.empty()) return "";
  return withoutTrailingSeparators(joined(home, ".local/share/velmora"));
#endif
}

std::string colorFolder() {
  const std::string root = dataRoot();
#ifdef _WIN32
  if (root.empty()) {
    wchar_t system[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return "";
    std::string folder = vlm::sys::win32::narrow(system) + "/spool/drivers/color";
    for (char& c : folder)
      if (c == '\\') c = '/';
    return folder;
  }
#endif
  return root.empty() ? "" : root + "/Windows/System32/spool/drivers/color";
}

}  // namespace vlm::substitute
