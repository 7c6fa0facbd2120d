// The profile enumeration library: lists the colour folder below the data root, as the system
// lists its installed colour profiles.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "substitutes/common/data_root.h"

#pragma GCC visibility push(default)
#include "platform/libRulo_x64.h"
#pragma GCC visibility pop

namespace {

char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isProfileName(const std::string& name) {
  if (name.size() < 4) return false;
  std::string extension = name.substr(name.size() - 4);
  std::transform(extension.begin(), extension.end(), extension.begin(), lowerAscii);
  return extension == ".icc" || extension == ".icm";
}

// The order Windows lists a folder in: names compared without case, ties byte-wise so the
// order is total.
bool nameBefore(const std::string& left, const std::string& right) {
  const auto folded = [](unsigned char a, unsigned char b) {
    return lowerAscii(static_cast<char>(a)) < lowerAscii(static_cast<char>(b));
  };
  if (std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(), folded)) {
    return true;
  }
  if (std::lexicographical_compare(right.begin(), right.end(), left.begin(), left.end(), folded)) {
    return false;
  }
  return left < right;
}

// Whether the entry is a regular file, following a symbolic link; the entry type from the
// folder listing saves a stat call for most entries.
bool isRegularFile(const std::string& folder, const dirent& entry) {
  if (entry.d_type == DT_REG) return true;
  if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return false;
  struct stat status;
  return stat((folder + "/" + entry.d_name).c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The installed profiles' full paths, in name order; none when the folder cannot be listed.
std::vector<std::string> installedProfiles() {
  const std::string folder = vlm::substitute::colorFolder();
  DIR* listing = opendir(folder.c_str());
  if (!listing) return {};
  std::vector<std::string> names;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (!isProfileName(name) || !isRegularFile(folder, *entry)) continue;
    if (folder.size() + 1 + name.size() >= RULO_PATH_BUFFER_SIZE) continue;
    names.push_back(name);
  }
  closedir(listing);
  std::sort(names.begin(), names.end(), nameBefore);
  for (std::string& name : names)
    name = folder + "/" + name;
  return names;
}

// The listing the last count was taken from, on this thread: a caller sizes its buffers with
// the count and fills them next, and both see one listing, made once.
thread_local std::optional<std::vector<std::string>> countedListing;

}  // namespace

extern "C" {

int32_t RuloGetProfileCount(void) {
  countedListing = installedProfiles();
  return static_cast<int32_t>(countedListing->size());
}

int32_t RuloGetProfilePaths(char* buffers, int32_t count) {
  std::optional<std::vector<std::string>> counted = std::move(countedListing);
  countedListing.reset();
  if (!buffers || count < 1) return 0;
  const std::vector<std::string> paths = counted ? std::move(*counted) : installedProfiles();
  const size_t filled = std::min(paths.size(), static_cast<size_t>(count));
  for (size_t i = 0; i < filled; ++i) {
    std::memcpy(buffers + i * RULO_PATH_BUFFER_SIZE, paths[i].c_str(), paths[i].size() + 1);
  }
  return static_cast<int32_t>(filled);
}

}  // extern "C"
