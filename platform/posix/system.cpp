// Linux side of the system services: the data root and the Windows folders below it, the
// account, the running program, environment and run-time libraries.
#include "platform/system.h"

#include "platform/common/folders.h"

#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <utility>

namespace vlm::sys {
namespace {

struct Account {
  std::string name;
  std::string home;
};

// getpwuid_r rather than getpwuid: the host calls exports on several threads.
bool readAccount(Account& account) {
  const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384, '\0');
  constexpr size_t kLargestBuffer = 1 << 20;
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < kLargestBuffer) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr) return false;
    account.name = entry.pw_name ? entry.pw_name : "";
    account.home = entry.pw_dir ? entry.pw_dir : "";
    return true;
  }
}

// The account of the process's user, read once (the process never changes its user): every
// call that names a user's folder asks for it, and reading the account database (a file parse
// each time) cost as much as the call itself. A static the core's unload destroys, so loading
// the core again leaks nothing; when the first read failed, every call reads again.
bool lookupAccount(Account& account) {
  static const std::optional<Account> known = []() -> std::optional<Account> {
    Account read;
    if (!readAccount(read)) return std::nullopt;
    return read;
  }();
  if (!known) return readAccount(account);
  account = *known;
  return true;
}

std::string joined(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == kSeparator) return folder + name;
  return folder + kSeparator + name;
}

// "/r/" and "/r" are the same root; "/" itself stays.
std::string withoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == kSeparator)
    path.pop_back();
  return path;
}

}  // namespace

std::string environment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? value : "";
}

bool setEnvironment(const std::string& name, const std::string* value) {
  return value ? setenv(name.c_str(), value->c_str(), 1) == 0 : unsetenv(name.c_str()) == 0;
}

// An empty variable counts as unset, as XDG_DATA_HOME does by its own rules; an empty root
// would otherwise turn every location into a relative path.
std::string dataRoot() {
  const std::string root = environment("VELMORA_ROOT");
  if (!root.empty()) return withoutTrailingSeparators(root);
  const std::string dataHome = environment("XDG_DATA_HOME");
  if (!dataHome.empty()) return withoutTrailingSeparators(joined(dataHome, "velmora"));
  std::string home = environment("HOME");
  Account account;
  if (home.empty() && lookupAccount(account)) home = account.home;
  if (home.empty()) return "";
  return withoutTrailingSeparators(joined(home, ".local/share/velmora"));
}

std::string specialFolder(Folder folder) {
  return folderBelowRoot(dataRoot(), folder);
}

std::string loginName() {
  Account account;
  if (lookupAccount(account) && !account.name.empty()) return account.name;
  const std::string user = environment("USER");
  if (!user.empty()) return user;
  return "user";
}

uint32_t userNumber() {
  return static_cast<uint32_t>(getuid());
}

// readlink says nothing about the link's length, so a result that fills the buffer may be cut.
std::string executablePath() {
  constexpr size_t kLargestBuffer = 1 << 20;
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return "";
    if (static_cast<size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<size_t>(length));
      return buffer;
    }
    if (buffer.size() >= kLargestBuffer) return "";
    buffer.resize(buffer.size() * 2);
  }
}

// dlopen of an empty name would hand out the program itself; LoadLibrary("") finds nothing.
void* loadLibrary(const std::string& path) {
  if (path.empty()) return nullptr;
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* findSymbol(void* library, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  return dlsym(library, name);
}

void freeLibrary(void* library) {
  if (library == nullptr) return;
  dlclose(library);
}

}  // namespace vlm::sys
