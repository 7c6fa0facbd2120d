// Linux side of the file services: wildcard enumeration as FindFirstFile yields it, folder
// creation and whole-file reads and writes. None of them throws; failures are results.
#include "platform/system.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace vlm::sys {
namespace {

char asciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

// Greedy match that, on a mismatch, lets the last '*' swallow one more byte. Only the last star
// ever needs revisiting, so the work stays bounded by pattern length times name length however
// many stars the pattern holds.
bool wildcardMatch(const std::string& pattern, const std::string& name) {
  size_t p = 0;
  size_t n = 0;
  size_t starAt = std::string::npos;
  size_t resumeAt = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      resumeAt = n;
      continue;
    }
    if (p < pattern.size() &&
        (pattern[p] == '?' || asciiLower(pattern[p]) == asciiLower(name[n]))) {
      ++p;
      ++n;
      continue;
    }
    if (starAt == std::string::npos) return false;
    p = starAt + 1;
    n = ++resumeAt;
  }
  while (p < pattern.size() && pattern[p] == '*')
    ++p;
  return p == pattern.size();
}

// opendir rather than std::filesystem: the directory iterator hides "." and "..", which
// FindFirstFile reports.
std::vector<std::string> findFiles(const std::string& folder, const std::string& pattern) {
  std::vector<std::string> names;
  if (folder.empty()) return names;
  DIR* directory = opendir(folder.c_str());
  if (directory == nullptr) return names;
  while (const dirent* entry = readdir(directory)) {
    if (wildcardMatch(pattern, entry->d_name)) names.emplace_back(entry->d_name);
  }
  closedir(directory);
  std::sort(names.begin(), names.end());
  return names;
}

bool fileExists(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0;
}

bool isDirectory(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The outcome is whether the folder is there afterwards, not what create_directories reports:
// it may fail on a trailing separator or a folder made meanwhile by someone else.
bool createDirectories(const std::string& path) {
  if (path.empty()) return false;
  std::error_code error;
  std::filesystem::create_directories(path, error);
  return isDirectory(path);
}

int64_t modificationTime(const std::string& path) {
  struct stat info {};
  if (path.empty() || stat(path.c_str(), &info) != 0) return 0;
  return static_cast<int64_t>(info.st_mtime);
}

// Reads to the end rather than trusting the size stat reports: files of /proc report 0.
bool readFile(const std::string& path, std::string& content) {
  content.clear();
  if (path.empty()) return false;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::string read;
  char buffer[65536];
  size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    read.append(buffer, count);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return false;
  content = std::move(read);
  return true;
}

// fclose is checked too: a full disk often shows only when the last buffer is flushed.
bool writeFile(const std::string& path, const std::string& content) {
  if (path.empty()) return false;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
  const bool closed = std::fclose(file) == 0;
  return written && closed;
}

// A path whose parent is a file names no file either, so ENOTDIR counts as absent.
bool removeFile(const std::string& path) {
  if (unlink(path.c_str()) == 0) return true;
  return errno == ENOENT || errno == ENOTDIR;
}

}  // namespace vlm::sys
