// The ICC profile library's profile calls: profiles built from the monitor's data live in a
// process-wide handle table until closed; saving writes the serialised bytes itself so a name
// that cannot be written is told apart from other failures.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "substitutes/Praviel_x64/display_profile.h"
#include "substitutes/common/files.h"

#pragma GCC visibility push(default)
#include "platform/Praviel_x64.h"
#pragma GCC visibility pop

namespace {

using namespace vlm::praviel;

constexpr int32_t kSaved = 0;
constexpr int32_t kNameFailed = 1;
constexpr int32_t kFailed = 2;

struct ProfileTable {
  std::mutex mutex;
  std::map<uint32_t, cmsHPROFILE> profiles;
  uint32_t last = 0;
};

// Never destroyed: a handle may be closed by another thread while the process exits.
ProfileTable& table() {
  static ProfileTable* instance = new ProfileTable();
  return *instance;
}

uint32_t addProfile(cmsHPROFILE profile) {
  ProfileTable& shared = table();
  std::lock_guard lock(shared.mutex);
  do {
    ++shared.last;
  } while (shared.last == 0 || shared.profiles.count(shared.last));
  shared.profiles.emplace(shared.last, profile);
  return shared.last;
}

// The profile's bytes; empty for an unknown handle or a failed serialisation. Under the lock:
// LittleCMS may not serialise one profile on two threads, nor while it is closed.
std::vector<uint8_t> serialise(uint32_t handle) {
  ProfileTable& shared = table();
  std::lock_guard lock(shared.mutex);
  const auto found = shared.profiles.find(handle);
  if (found == shared.profiles.end()) return {};
  cmsUInt32Number size = 0;
  if (!cmsSaveProfileToMem(found->second, nullptr, &size) || size == 0) return {};
  std::vector<uint8_t> bytes(size);
  if (!cmsSaveProfileToMem(found->second, bytes.data(), &size)) return {};
  bytes.resize(size);
  return bytes;
}

// Errors that belong to the name: another name may still be written.
bool isNameError(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EISDIR:
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case ETXTBSY:
    case EROFS:
      return true;
    default:
      return false;
  }
}

int32_t codeFor(int error) {
  return isNameError(error) ? kNameFailed : kFailed;
}

// Replaced whole, so a failed write never leaves half a profile (nor destroys the one there). The
// target is first opened for writing, without truncating, so a name that may not be written
// fails as it would when written directly.
int32_t writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  struct stat info;
  if (::stat(path.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) return kNameFailed;
    const int probe = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (probe < 0) return codeFor(errno);
    ::close(probe);
  } else if (errno != ENOENT) {
    return codeFor(errno);
  }

  if (path.empty() || path.back() == '/') return kNameFailed;
  std::string error;
  if (!vlm::substitute::replaceFile(
          path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error))
    return codeFor(errno);
  return kSaved;
}

}  // namespace

extern "C" {

uint32_t PravExtCreateDisplayProfile(uint32_t version, const char* description,
                                     const char* copyright, const uint8_t* data, int32_t, int32_t) {
  const std::optional<double> iccVersion = iccVersionOf(version);
  if (!iccVersion) return 0;
  const std::optional<ProfileData> parsed = parseProfileData(data);
  if (!parsed) return 0;
  cmsHPROFILE profile = buildDisplayProfile(*parsed, *iccVersion, description ? description : "",
                                            copyright ? copyright : "");
  if (!profile) return 0;
  return addProfile(profile);
}

int32_t PravSave(uint32_t handle, const char* path) {
  if (!path || !*path) return kFailed;
  const std::vector<uint8_t> bytes = serialise(handle);
  if (bytes.empty()) return kFailed;
  return writeFile(path, bytes);
}

int32_t PravClose(uint32_t handle) {
  ProfileTable& shared = table();
  cmsHPROFILE profile = nullptr;
  {
    std::lock_guard lock(shared.mutex);
    const auto found = shared.profiles.find(handle);
    if (found == shared.profiles.end()) return 1;
    profile = found->second;
    shared.profiles.erase(found);
  }
  cmsCloseProfile(profile);
  return 0;
}

}  // extern "C"
