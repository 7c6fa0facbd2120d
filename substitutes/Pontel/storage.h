// What the host keeps for the page between runs: the settings file and the local storage, a
// small key-value store in one file of its folder. Both are replaced atomically, so a crash
// leaves the old or the new content, never a mix, and what such a crash leaves beside them is
// removed on the next start.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace pontel {

// Writes content to a temporary file beside path, flushes it to disk and renames it over path.
// Creates missing parent folders. On failure the old file is untouched and error says why.
bool replaceFile(const std::string& path, const std::string& content, std::string& error);
// Removes the temporaries that writes of path left when the process ended in the middle of one
// (the ones no live writer holds); run on start, for the settings file and the store's file.
void removeStaleWrites(const std::string& path);
// Whole content of a regular file; nullopt when it is missing or cannot be read.
std::optional<std::string> readWholeFile(const std::string& path);

class LocalStorage {
 public:
  // The store's file name inside its folder.
  static constexpr const char* kFileName = "localStorage.json";
  // Bytes of keys and values together that the store accepts.
  static constexpr size_t kCapacity = 16u << 20;

  // Reads the store from folder ("" keeps it in memory only). A file that is no JSON object of
  // texts is kept aside as localStorage.json.unreadable and the store starts empty. False, with
  // error, when the folder cannot be made.
  bool open(const std::string& folder, std::string& error);

  std::optional<std::string> get(const std::string& key);
  enum class Change { Done, Full, Failed };
  // Every change is written through before it answers.
  Change put(const std::string& key, const std::string& value, std::string& error);
  Change erase(const std::string& key, std::string& error);
  // The whole store as a JSON object text.
  std::string all();

 private:
  std::string text() const;
  bool save(std::string& error);

  std::mutex mutex_;
  std::string file_;
  std::map<std::string, std::string> entries_;
  size_t bytes_ = 0;
};

}  // namespace pontel
