// Linux side of the registry: one text file in the form `reg export` writes, read whole on
// every call (nothing is cached, so a second process editing it is seen at once) and rewritten
// whole, atomically, on every change. A line that does not parse is skipped, so one broken edit
// never hides the rest of the file.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/registry_text.h"
#include "platform/system.h"

namespace vlm::sys {
namespace {

using registry_text::isTextType;
using registry_text::utf16ToUtf8;
using registry_text::valueLine;

constexpr char kKeySeparator = '\\';
constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kOldHeader = "REGEDIT4";
constexpr std::string_view kSoftware = "SOFTWARE";
constexpr std::string_view kWow64Node = "WOW6432Node";
constexpr std::string_view kLocalMachine = "HKEY_LOCAL_MACHINE";

// Root keys with the short forms `reg` accepts.
constexpr std::array<std::array<std::string_view, 2>, 5> kRoots = {{
    {"HKEY_LOCAL_MACHINE", "HKLM"},
    {"HKEY_CURRENT_USER", "HKCU"},
    {"HKEY_CLASSES_ROOT", "HKCR"},
    {"HKEY_USERS", "HKU"},
    {"HKEY_CURRENT_CONFIG", "HKCC"},
}};

char upper(char c) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

std::string upperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    c = upper(c);
  return result;
}

bool equalNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && upperCase(a) == upperCase(b);
}

// Windows orders sub-keys by their upper-case forms, so "_" comes after the letters.
bool lessNoCase(const std::string& a, const std::string& b) {
  return upperCase(a) < upperCase(b);
}

std::vector<std::string> splitKey(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = path.find(kKeySeparator, start);
    parts.emplace_back(path.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

std::string joinKey(const std::vector<std::string>& parts) {
  std::string path;
  for (const std::string& part : parts) {
    if (!path.empty()) path += kKeySeparator;
    path += part;
  }
  return path;
}

// The key's components with the root in its long form and the view applied; empty when the
// root is unknown or a component is empty.
std::vector<std::string> canonicalKey(std::string_view path, RegistryView view) {
  std::vector<std::string> parts = splitKey(path);
  bool rootKnown = false;
  for (const auto& root : kRoots) {
    if (equalNoCase(parts[0], root[0]) || equalNoCase(parts[0], root[1])) {
      parts[0] = std::string(root[0]);
      rootKnown = true;
    }
  }
  if (!rootKnown) return {};
  for (const std::string& part : parts)
    if (part.empty()) return {};
  if (view == RegistryView::Bits32 && parts[0] == kLocalMachine && parts.size() >= 2 &&
      equalNoCase(parts[1], kSoftware) && (parts.size() < 3 || !equalNoCase(parts[2], kWow64Node)))
    parts.insert(parts.begin() + 2, std::string(kWow64Node));
  return parts;
}

struct Key {
  std::string path;
  std::vector<RegistryValue> values;
};

// The file's keys in file order, found by their upper-case paths.
struct Store {
  std::vector<Key> keys;
  std::map<std::string, size_t> index;

  Key* find(const std::string& path) {
    const auto it = index.find(upperCase(path));
    return it == index.end() ? nullptr : &keys[it->second];
  }
  Key& add(const std::string& path) {
    if (Key* key = find(path)) return *key;
    index.emplace(upperCase(path), keys.size());
    keys.push_back({path, {}});
    return keys.back();
  }
  // A key exists when it has a section, is a root, or lies on the way to a key that has one.
  bool exists(const std::vector<std::string>& parts) {
    if (parts.empty()) return false;
    if (parts.size() == 1) return true;
    const std::string wanted = upperCase(joinKey(parts));
    // Every path that starts with the wanted one follows it in the index, but a sibling that
    // continues with a character below the separator ("PRO2" after "PRO") may come before the
    // sub-keys, so the whole run of such paths is looked at.
    for (auto it = index.lower_bound(wanted); it != index.end() && it->first.starts_with(wanted);
         ++it) {
      if (it->first.size() == wanted.size() || it->first[wanted.size()] == kKeySeparator)
        return true;
    }
    return false;
  }
  // The names of the key's direct sub-keys, each once (first spelling), in Windows' order.
  std::vector<std::string> subKeys(const std::vector<std::string>& parts) {
    const std::string prefix = upperCase(joinKey(parts)) + kKeySeparator;
    std::vector<std::string> names;
    std::vector<std::string> seen;
    for (const Key& key : keys) {
      const std::string upperPath = upperCase(key.path);
      if (!upperPath.starts_with(prefix)) continue;
      const size_t end = upperPath.find(kKeySeparator, prefix.size());
      const std::string name = key.path.substr(
          prefix.size(), end == std::string::npos ? std::string::npos : end - prefix.size());
      const std::string upperName = upperCase(name);
      if (std::find(seen.begin(), seen.end(), upperName) != seen.end()) continue;
      seen.push_back(upperName);
      names.push_back(name);
    }
    std::sort(names.begin(), names.end(), lessNoCase);
    return names;
  }
};

// ---- Reading ----

// A quoted text starting at position (the opening quote): \\ and \" are the escapes. Advances
// position past the closing quote; false when there is none.
bool readQuoted(std::string_view line, size_t& position, std::string& text) {
  text.clear();
  for (size_t i = position + 1; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '\\' || line[i + 1] == '"')) {
      text += line[++i];
      continue;
    }
    if (line[i] == '"') {
      position = i + 1;
      return true;
    }
    text += line[i];
  }
  return false;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "aa,bb,..." (blanks allowed around the commas) into bytes; false on anything else.
bool readHexBytes(std::string_view text, std::string& bytes) {
  bytes.clear();
  size_t i = 0;
  auto skipBlanks = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
      ++i;
  };
  skipBlanks();
  if (i == text.size()) return true;
  for (;;) {
    skipBlanks();
    if (i + 2 > text.size()) return false;
    const int high = hexDigit(text[i]);
    const int low = hexDigit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes += static_cast<char>(high * 16 + low);
    i += 2;
    skipBlanks();
    if (i == text.size()) return true;
    if (text[i] != ',') return false;
    ++i;
  }
}

// The data after '=': a quoted text, dword:XXXXXXXX, hex:.. or hex(N):.. . False otherwise.
// Texts in hex are UTF-16LE (wide) in version 5 files, ANSI bytes in REGEDIT4 ones.
bool readData(std::string_view data, bool wide, RegistryValue& value) {
  if (!data.empty() && data.front() == '"') {
    size_t position = 0;
    if (!readQuoted(data, position, value.data) || position != data.size()) return false;
    value.type = RegistryType::String;
    return true;
  }
  if (data.starts_with("dword:")) {
    const std::string_view digits = data.substr(6);
    if (digits.empty() || digits.size() > 8) return false;
    uint32_t number = 0;
    for (char c : digits) {
      const int digit = hexDigit(c);
      if (digit < 0) return false;
      number = number * 16 + static_cast<uint32_t>(digit);
    }
    value.type = RegistryType::Dword;
    value.data.clear();
    for (int shift = 0; shift < 32; shift += 8)
      value.data += static_cast<char>((number >> shift) & 0xFF);
    return true;
  }
  if (data.starts_with("hex:")) {
    value.type = RegistryType::Binary;
    return readHexBytes(data.substr(4), value.data);
  }
  if (data.starts_with("hex(")) {
    const size_t close = data.find("):");
    if (close == std::string_view::npos || close == 4 || close > 12) return false;
    uint32_t type = 0;
    for (char c : data.substr(4, close - 4)) {
      const int digit = hexDigit(c);
      if (digit < 0) return false;
      type = type * 16 + static_cast<uint32_t>(digit);
    }
    value.type = static_cast<RegistryType>(type);
    if (!readHexBytes(data.substr(close + 2), value.data)) return false;
    // Texts are stored as UTF-16LE with their NUL (a multi-string with one after each text and
    // one more at the end); the A functions hand them over converted, a text without its NUL.
    if (!isTextType(value.type) && value.type != RegistryType::MultiString) return true;
    if (wide && value.data.size() % 2 != 0) return false;
    if (wide) value.data = utf16ToUtf8(value.data);
    if (isTextType(value.type) && !value.data.empty() && value.data.back() == '\0')
      value.data.pop_back();
    return true;
  }
  return false;
}

// One value line: "Name"=data or @=data. False for anything else (deletions "Name"=- too).
bool readValueLine(std::string_view line, bool wide, RegistryValue& value) {
  size_t position = 0;
  if (line.front() == '@') {
    value.name.clear();
    position = 1;
  } else if (!readQuoted(line, position, value.name)) {
    return false;
  }
  if (position >= line.size() || line[position] != '=') return false;
  return readData(line.substr(position + 1), wide, value);
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// The file's lines with hex continuations ("..,\" then an indented rest) joined.
std::vector<std::string> logicalLines(std::string_view content) {
  std::vector<std::string> lines;
  std::string pending;
  size_t start = 0;
  while (start <= content.size()) {
    const size_t end = content.find('\n', start);
    const std::string_view raw =
        content.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? content.size() + 1 : end + 1;
    std::string_view line = trimmed(raw);
    // Only hex data wraps; a text value may well end in a backslash.
    const bool inHex = !pending.empty() || line.find("=hex") != std::string_view::npos;
    const bool continues = inHex && !line.empty() && line.back() == '\\';
    if (continues) line.remove_suffix(1);
    pending += line;
    if (continues) continue;
    lines.push_back(std::move(pending));
    pending.clear();
  }
  if (!pending.empty()) lines.push_back(std::move(pending));
  return lines;
}

Store parseStore(std::string content) {
  if (content.starts_with("\xFF\xFE")) content = utf16ToUtf8(std::string_view(content).substr(2));
  if (content.starts_with("\xEF\xBB\xBF")) content.erase(0, 3);
  Store store;
  std::string currentPath;  // empty while no valid section is open
  bool wide = true;
  for (const std::string& line : logicalLines(content)) {
    if (line == kOldHeader) wide = false;
    if (line.empty() || line.front() == ';' || line == kHeader || line == kOldHeader) continue;
    // A NUL would cut a text short where Windows reads it; such a line is broken.
    if (line.find('\0') != std::string::npos) continue;
    if (line.front() == '[') {
      currentPath.clear();
      if (line.back() != ']' || line.size() < 3 || line[1] == '-') continue;
      const std::vector<std::string> parts =
          canonicalKey(std::string_view(line).substr(1, line.size() - 2), RegistryView::Bits64);
      if (parts.empty()) continue;
      currentPath = joinKey(parts);
      store.add(currentPath);
      continue;
    }
    RegistryValue value;
    if (currentPath.empty() || (line.front() != '"' && line.front() != '@') ||
        !readValueLine(line, wide, value))
      continue;
    Key* current = store.find(currentPath);
    auto same =
        std::find_if(current->values.begin(), current->values.end(),
                     [&](const RegistryValue& v) { return equalNoCase(v.name, value.name); });
    if (same != current->values.end()) {
      *same = std::move(value);
      continue;
    }
    current->values.push_back(std::move(value));
  }
  return store;
}

// For reading: a file that cannot be read reads as an empty registry.
Store loadStore() {
  std::string content;
  if (!readFile(registryFile(), content)) return {};
  return parseStore(std::move(content));
}

// For a change: a file that is there but cannot be read (too large, unreadable, no regular
// file) is refused, since writing back only the change would wipe every key it holds.
int32_t loadStoreForChange(Store& store) {
  std::string content;
  const std::string path = registryFile();
  if (!readFile(path, content)) {
    if (isDirectory(path)) return kErrorWriteFault;
    if (fileExists(path)) return kErrorBadDatabase;
  }
  store = parseStore(std::move(content));
  return kErrorSuccess;
}

// ---- Writing ----

// Keys in tree order (parents before children, siblings in Windows' order), as `reg export`
// lists them.
bool treeLess(const Key* a, const Key* b) {
  const std::vector<std::string> left = splitKey(upperCase(a->path));
  const std::vector<std::string> right = splitKey(upperCase(b->path));
  return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

// The keys at or below prefix (all keys for an empty prefix) in the file's text form.
std::string storeText(const Store& store, const std::string& prefix) {
  std::vector<const Key*> keys;
  const std::string upperPrefix = upperCase(prefix);
  for (const Key& key : store.keys) {
    const std::string upperPath = upperCase(key.path);
    if (!prefix.empty() && upperPath != upperPrefix &&
        !upperPath.starts_with(upperPrefix + kKeySeparator))
      continue;
    keys.push_back(&key);
  }
  std::sort(keys.begin(), keys.end(), treeLess);
  std::string text = std::string(kHeader) + "\n\n";
  for (const Key* key : keys) {
    text += "[" + key->path + "]\n";
    for (const RegistryValue& value : key->values)
      text += valueLine(value) + "\n";
    text += "\n";
  }
  return text;
}

int32_t saveStore(const Store& store) {
  return writeFile(registryFile(), storeText(store, "")) ? kErrorSuccess : kErrorWriteFault;
}

// Changes read, edit and rewrite the whole file, so they take turns: across processes by a
// lock on a file beside the registry (the registry file itself is replaced on every change, so
// a lock on it would not be seen by the next writer), within the process by a mutex as well.
class ChangeLock {
 public:
  ChangeLock() : guard_(mutex()) {
    const std::string path = registryFile() + ".lock";
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0) return;
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      close(fd_);
      fd_ = -1;
      return;
    }
  }
  ~ChangeLock() {
    if (fd_ >= 0) close(fd_);  // releases the lock
  }
  ChangeLock(const ChangeLock&) = delete;
  ChangeLock& operator=(const ChangeLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  static std::mutex& mutex() {
    static std::mutex instance;
    return instance;
  }
  std::lock_guard<std::mutex> guard_;
  int fd_ = -1;
};

std::string openedPath(const std::string& parent, const std::string& subKey) {
  return subKey.empty() ? parent : parent + kKeySeparator + subKey;
}

}  // namespace

std::string registryFile() {
  return dataRoot() + kSeparator + "registry.reg";
}

int32_t regOpenKey(const std::string& parent, const std::string& subKey, RegistryView view,
                   RegistryKeyHandle& key) {
  const std::vector<std::string> parts = canonicalKey(openedPath(parent, subKey), view);
  if (parts.empty() || !loadStore().exists(parts)) return kErrorFileNotFound;
  key.path = joinKey(parts);
  key.view = view;
  return kErrorSuccess;
}

int32_t regEnumKey(const RegistryKeyHandle& key, uint32_t index, size_t bufferSize,
                   std::string& name) {
  Store store = loadStore();
  const std::vector<std::string> parts = splitKey(key.path);
  if (!store.exists(parts)) return kErrorFileNotFound;
  const std::vector<std::string> names = store.subKeys(parts);
  if (index >= names.size()) return kErrorNoMoreItems;
  if (names[index].size() + 1 > bufferSize) return kErrorMoreData;
  name = names[index];
  return kErrorSuccess;
}

int32_t regQueryValue(const RegistryKeyHandle& key, const std::string& name, size_t bufferSize,
                      std::string& data, RegistryType* type) {
  Store store = loadStore();
  const Key* found = store.find(key.path);
  if (found == nullptr) return kErrorFileNotFound;
  for (const RegistryValue& value : found->values) {
    if (!equalNoCase(value.name, name)) continue;
    if (value.data.size() + (isTextType(value.type) ? 1 : 0) > bufferSize) return kErrorMoreData;
    data = value.data;
    if (type != nullptr) *type = value.type;
    return kErrorSuccess;
  }
  return kErrorFileNotFound;
}

bool regListValues(const RegistryKeyHandle& key, std::vector<RegistryValue>& values) {
  Store store = loadStore();
  values.clear();
  if (!store.exists(splitKey(key.path))) return false;
  if (const Key* found = store.find(key.path)) values = found->values;
  return true;
}

int32_t regSetValue(const std::string& keyPath, RegistryView view, const std::string* valueName,
                    const RegistryValue& value) {
  const std::vector<std::string> parts = canonicalKey(keyPath, view);
  if (parts.size() < 2) return kErrorInvalidParameter;
  const ChangeLock lock;
  if (!lock.held()) return kErrorWriteFault;
  Store store;
  if (const int32_t rc = loadStoreForChange(store); rc != kErrorSuccess) return rc;
  // RegCreateKeyEx creates every missing key on the way, each with a section of its own.
  for (size_t depth = 2; depth <= parts.size(); ++depth)
    store.add(joinKey(std::vector<std::string>(
        parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(depth))));
  if (valueName != nullptr) {
    Key* key = store.find(joinKey(parts));
    RegistryValue stored = value;
    stored.name = *valueName;
    auto same = std::find_if(key->values.begin(), key->values.end(), [&](const RegistryValue& v) {
      return equalNoCase(v.name, *valueName);
    });
    if (same != key->values.end()) {
      *same = std::move(stored);
    } else {
      key->values.push_back(std::move(stored));
    }
  }
  return saveStore(store);
}

int32_t regDelete(const std::string& keyPath, RegistryView view, const std::string* valueName) {
  const std::vector<std::string> parts = canonicalKey(keyPath, view);
  if (parts.size() < 2) return kErrorInvalidParameter;
  const ChangeLock lock;
  if (!lock.held()) return kErrorWriteFault;
  Store store;
  if (const int32_t rc = loadStoreForChange(store); rc != kErrorSuccess) return rc;
  if (!store.exists(parts)) return kErrorFileNotFound;
  const std::string path = joinKey(parts);
  if (valueName != nullptr) {
    Key* key = store.find(path);
    if (key == nullptr) return kErrorFileNotFound;
    const auto removed =
        std::remove_if(key->values.begin(), key->values.end(),
                       [&](const RegistryValue& v) { return equalNoCase(v.name, *valueName); });
    if (removed == key->values.end()) return kErrorFileNotFound;
    key->values.erase(removed, key->values.end());
    return saveStore(store);
  }
  const std::string upperPath = upperCase(path);
  Store kept;
  for (const Key& key : store.keys) {
    const std::string upperKey = upperCase(key.path);
    if (upperKey == upperPath || upperKey.starts_with(upperPath + kKeySeparator)) continue;
    kept.add(key.path).values = key.values;
  }
  return saveStore(kept);
}

bool regExport(const std::string& keyPath, RegistryView view, std::string& text) {
  const std::vector<std::string> parts = canonicalKey(keyPath, view);
  Store store = loadStore();
  if (parts.empty() || !store.exists(parts)) return false;
  text = storeText(store, joinKey(parts));
  return true;
}

}  // namespace vlm::sys
