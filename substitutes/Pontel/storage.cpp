// The settings file and the local storage. Files are replaced by rename, the one atomic step a
// file system offers; the store is rewritten whole on each change, which suits its small size.
#include "substitutes/Pontel/storage.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "json/json.h"
#include "substitutes/common/files.h"

namespace pontel {

namespace fs = std::filesystem;

// Holds string pairs in an ordered map and mirrors them to one JSON file. open sets the path and
// loads the file; put and erase change the map first, then serialise all of it and replace the
// file, and undo the change in the map when that write reports failure. The store's public calls
// take the same mutex, so the map, the byte count and the file change together. The file functions
// keep no state of their own.
bool replaceFile(const std::string& path, const std::string& content, std::string& error) {
  const fs::path target(path);
  std::error_code code;
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), code);
  return vlm::substitute::replaceFile(path, content, error);
}

void removeStaleWrites(const std::string& path) {
  if (!path.empty()) vlm::substitute::removeStaleTemporaries(path);
}

std::optional<std::string> readWholeFile(const std::string& path) {
  std::error_code code;
  if (!fs::is_regular_file(path, code)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return content;
}

bool LocalStorage::open(const std::string& folder, std::string& error) {
  std::lock_guard lock(mutex_);
  entries_.clear();
  bytes_ = 0;
  file_.clear();
  if (folder.empty()) return true;
  std::error_code code;
  // The outcome is not read from code: the directory test below decides, so a folder that already
  // exists passes as well.
  fs::create_directories(folder, code);
  if (!fs::is_directory(folder, code)) {
    error = "cannot make the local storage folder " + folder;
    return false;
  }
  file_ = (fs::path(folder) / kFileName).string();
  removeStaleWrites(file_);
  const auto content = readWholeFile(file_);
  if (!content) return true;
  kestrajson::Value stored;
  std::string parseError;
  const bool parsed = kestrajson::parse(*content, stored, parseError) && stored.isObject();
  bool readable = parsed;
  // The values are checked before the first one is stored, so a single number among the texts
  // leaves the store empty instead of half loaded.
  for (const auto& [key, value] : stored.members()) {
    if (!value.isString()) readable = false;
  }
  if (!readable) {
    // Kept for the user rather than overwritten by the first change.
    fs::rename(file_, file_ + ".unreadable", code);
    return true;
  }
  for (const auto& [key, value] : stored.members()) {
    entries_[key] = value.textValue();
    bytes_ += key.size() + value.textValue().size();
  }
  return true;
}

std::optional<std::string> LocalStorage::get(const std::string& key) {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(key);
  if (found == entries_.end()) return std::nullopt;
  return found->second;
}

LocalStorage::Change LocalStorage::put(const std::string& key, const std::string& value,
                                       std::string& error) {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(key);
  const size_t old = found == entries_.end() ? 0 : key.size() + found->second.size();
  // The old pair is taken out before the new one is added: with 100 bytes held, replacing the
  // 10-byte value of a 2-byte key by a 4-byte one gives 100 - 12 + 2 + 4 = 94. A total equal to
  // kCapacity still fits.
  const size_t bytes = bytes_ - old + key.size() + value.size();
  if (bytes > kCapacity) return Change::Full;
  std::optional<std::string> previous;
  if (found != entries_.end()) previous = found->second;
  entries_[key] = value;
  if (save(error)) {
    // Updated only after the write succeeded, so the failure path has just the map to restore.
    bytes_ = bytes;
    return Change::Done;
  }
  if (previous) {
    entries_[key] = *previous;
  } else {
    entries_.erase(key);
  }
  return Change::Failed;
}

LocalStorage::Change LocalStorage::erase(const std::string& key, std::string& error) {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(key);
  if (found == entries_.end()) return Change::Done;
  const std::string previous = found->second;
  entries_.erase(found);
  if (save(error)) {
    bytes_ -= key.size() + previous.size();
    return Change::Done;
  }
  entries_[key] = previous;
  return Change::Failed;
}

std::string LocalStorage::all() {
  std::lock_guard lock(mutex_);
  return text();
}

// Takes no lock itself: mutex_ is not recursive, and put and erase already hold it when save gets
// here.
std::string LocalStorage::text() const {
  kestrajson::Value object;
  object.setKind(kestrajson::Kind::Object);
  for (const auto& [key, value] : entries_)
    object[key] = value;
  return kestrajson::toText(object);
}

bool LocalStorage::save(std::string& error) {
  // Without a file the short circuit reports success, so a memory-only store accepts changes and
  // serialises nothing.
  return file_.empty() || replaceFile(file_, text(), error);
}

}  // namespace pontel
