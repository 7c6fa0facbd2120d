// Windows side of the registry: the real one, through the Reg* API. A key handle keeps the key's
// name and view, and every call opens the key afresh with KEY_WOW64_64KEY or KEY_WOW64_32KEY, so
// the system maps SOFTWARE to SOFTWARE\WOW6432Node itself. Texts are UTF-16 in the registry and
// UTF-8 here; results are the Reg* calls' own codes.
#include <windows.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/common/registry_text.h"
#include "platform/system.h"
#include "platform/win32/wide.h"

namespace vlm::sys {
namespace {

// Also joins paths in canonical, regOpenKey and exportTree, so what they build can be taken apart
// again by splitRoot.
constexpr char kKeySeparator = '\\';

// One predefined key with its two accepted spellings; canonical writes the long one.
struct Root {
  std::string_view name;
  std::string_view shortName;
  HKEY key;
};
const std::array<Root, 5> kRoots = {{
    {"HKEY_LOCAL_MACHINE", "HKLM", HKEY_LOCAL_MACHINE},
    {"HKEY_CURRENT_USER", "HKCU", HKEY_CURRENT_USER},
    {"HKEY_CLASSES_ROOT", "HKCR", HKEY_CLASSES_ROOT},
    {"HKEY_USERS", "HKU", HKEY_USERS},
    {"HKEY_CURRENT_CONFIG", "HKCC", HKEY_CURRENT_CONFIG},
}};

// Changes ASCII letters alone, so the bytes of a multi-byte UTF-8 character pass unchanged
// whatever the locale.
char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The sizes must be compared first: std::equal reads as many characters of b as a has.
bool equalNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return upper(x) == upper(y); });
}

// The root of a path and the rest below it; false for an unknown root or an empty part.
bool splitRoot(const std::string& path, const Root*& root, std::string& rest) {
  const size_t cut = path.find(kKeySeparator);
  // Without a separator cut is npos, so the whole path is taken as the root's name.
  const std::string_view first = std::string_view(path).substr(0, cut);
  root = nullptr;
  for (const Root& candidate : kRoots)
    if (equalNoCase(first, candidate.name) || equalNoCase(first, candidate.shortName))
      root = &candidate;
  if (root == nullptr) return false;
  rest = cut == std::string::npos ? "" : path.substr(cut + 1);
  return rest.find("\\\\") == std::string::npos && (rest.empty() || rest.back() != kKeySeparator);
}

// The flag must go into every open, create and delete of a key, or a call could land in the other
// view.
REGSAM viewFlag(RegistryView view) {
  return view == RegistryView::Bits32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
}

// An open key closed on every way out.
class OpenKey {
 public:
  OpenKey() = default;
  ~OpenKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  // A copy would close the same key twice.
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  // For a Reg* call to fill in. A key already held is not closed first, so each object takes one
  // key.
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// An unknown root or malformed path gives the same code as a missing key. On failure the key stays
// null and its destructor does nothing.
LSTATUS openKey(const std::string& path, RegistryView view, REGSAM access, OpenKey& key) {
  const Root* root = nullptr;
  std::string rest;
  if (!splitRoot(path, root, rest)) return kErrorFileNotFound;
  return RegOpenKeyExW(root->key, win32::widen(rest).c_str(), 0, access | viewFlag(view),
                       key.out());
}

// The stored bytes as the product holds them: texts in UTF-8 without their NUL, the rest as is.
std::string productData(DWORD type, const std::vector<BYTE>& bytes, DWORD size) {
  if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
    // The size is in bytes and the view counts UTF-16 units: "abc" stored with its NUL is 8 bytes,
    // 4 units, and 3 after the trimming below.
    std::wstring_view text(reinterpret_cast<const wchar_t*>(bytes.data()), size / sizeof(wchar_t));
    // In a list the NULs separate the strings, so they all stay.
    if (type != REG_MULTI_SZ)
      while (!text.empty() && text.back() == L'\0')
        text.remove_suffix(1);
    return win32::narrow(text);
  }
  return std::string(reinterpret_cast<const char*>(bytes.data()), size);
}

// The reverse of productData: the text "ab" becomes three UTF-16 units with its NUL, 6 bytes;
// types other than texts are copied byte for byte.
std::vector<BYTE> registryData(const RegistryValue& value) {
  const auto type = static_cast<DWORD>(value.type);
  if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
    std::wstring wide = win32::widen(value.data);
    // A list's data ends in its own NULs already; a text is held without its one.
    if (type != REG_MULTI_SZ) wide.push_back(L'\0');
    const auto* begin = reinterpret_cast<const BYTE*>(wide.data());
    return std::vector<BYTE>(begin, begin + wide.size() * sizeof(wchar_t));
  }
  return std::vector<BYTE>(value.data.begin(), value.data.end());
}

// Reads one value by name; false when absent.
LSTATUS readValue(HKEY key, const std::wstring& name, DWORD& type, std::vector<BYTE>& bytes,
                  DWORD& size) {
  // An empty buffer makes the first pass ask for the size and the second fetch the data. A value
  // that grows in between answers ERROR_MORE_DATA and goes round again.
  for (;;) {
    // Set on each pass because the call overwrites it with the data's size.
    size = static_cast<DWORD>(bytes.size());
    const LSTATUS rc = RegQueryValueExW(key, name.c_str(), nullptr, &type,
                                        bytes.empty() ? nullptr : bytes.data(), &size);
    if (rc == ERROR_MORE_DATA || (rc == ERROR_SUCCESS && bytes.empty() && size > 0)) {
      // The buffer ends up longer than the data, so callers must go by size and not by
      // bytes.size().
      bytes.resize(size + sizeof(wchar_t));
      continue;
    }
    return rc;
  }
}

// Every value of an open key, in the registry's order.
bool listValues(HKEY key, std::vector<RegistryValue>& values) {
  values.clear();
  for (DWORD index = 0;; ++index) {
    // A value name has at most 16383 characters, plus the NUL.
    wchar_t name[16384];
    DWORD nameSize = 16384;
    DWORD type = 0;
    DWORD size = 0;
    LSTATUS rc = RegEnumValueW(key, index, name, &nameSize, nullptr, &type, nullptr, &size);
    if (rc == ERROR_NO_MORE_ITEMS) return true;
    if (rc != ERROR_SUCCESS) return false;
    // Sized from the enumeration so that readValue normally succeeds on its first pass; the extra
    // room keeps the buffer from being empty for a value without data.
    std::vector<BYTE> bytes(size + sizeof(wchar_t));
    const std::wstring wideName(name, nameSize);
    // A value removed since it was enumerated is skipped and the listing goes on.
    if (readValue(key, wideName, type, bytes, size) != ERROR_SUCCESS) continue;
    values.push_back(
        {win32::narrow(wideName), static_cast<RegistryType>(type), productData(type, bytes, size)});
  }
}

std::vector<std::string> subKeyNames(HKEY key) {
  std::vector<std::string> names;
  for (DWORD index = 0;; ++index) {
    // A key name has at most 255 characters, plus the NUL.
    wchar_t name[256];
    // Goes in as the buffer's room and comes back as the name's length without the NUL, so it is
    // set anew for each key.
    DWORD size = 256;
    if (RegEnumKeyExW(key, index, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    names.push_back(win32::narrow(std::wstring_view(name, size)));
  }
  return names;
}

// Appends depth first: the key's header, its values and a blank line, then each subkey the same
// way. A key that cannot be opened is left out together with all below it.
void exportTree(const std::string& path, RegistryView view, std::string& text) {
  OpenKey key;
  if (openKey(path, view, KEY_READ, key) != ERROR_SUCCESS) return;
  text += "[" + path + "]\n";
  std::vector<RegistryValue> values;
  listValues(key.get(), values);
  for (const RegistryValue& value : values)
    text += registry_text::valueLine(value) + "\n";
  text += "\n";
  for (const std::string& name : subKeyNames(key.get()))
    exportTree(path + kKeySeparator + name, view, text);
}

// Turns hklm\Software\X into HKEY_LOCAL_MACHINE\Software\X; the part below the root keeps its
// case. A path splitRoot refuses comes back unchanged, and openKey then rejects it.
std::string canonical(const std::string& path) {
  const Root* root = nullptr;
  std::string rest;
  if (!splitRoot(path, root, rest)) return path;
  return rest.empty() ? std::string(root->name) : std::string(root->name) + kKeySeparator + rest;
}

}  // namespace

// The registry file is the Linux stand-in; on Windows there is none.
std::string registryFile() {
  return "";
}

// Opens the key just to prove it exists and is readable; the system handle closes on return. On
// failure the caller's key is left as it was.
int32_t regOpenKey(const std::string& parent, const std::string& subKey, RegistryView view,
                   RegistryKeyHandle& key) {
  const std::string path = canonical(subKey.empty() ? parent : parent + kKeySeparator + subKey);
  OpenKey opened;
  const LSTATUS rc = openKey(path, view, KEY_READ, opened);
  if (rc != ERROR_SUCCESS) return rc;
  key.path = path;
  key.view = view;
  return kErrorSuccess;
}

// The key is opened again for each index, so adding or deleting subkeys between calls can shift
// the numbering. Past the last subkey the system's own code is returned.
int32_t regEnumKey(const RegistryKeyHandle& key, uint32_t index, size_t bufferSize,
                   std::string& name) {
  OpenKey opened;
  const LSTATUS rc = openKey(key.path, key.view, KEY_READ, opened);
  if (rc != ERROR_SUCCESS) return rc;
  wchar_t found[256];
  DWORD size = 256;
  const LSTATUS enumerated =
      RegEnumKeyExW(opened.get(), index, found, &size, nullptr, nullptr, nullptr, nullptr);
  if (enumerated != ERROR_SUCCESS) return enumerated;
  std::string text = win32::narrow(std::wstring_view(found, size));
  // Counted in UTF-8 bytes with a NUL: a name of 3 bytes needs a bufferSize of 4.
  if (text.size() + 1 > bufferSize) return kErrorMoreData;
  name = std::move(text);
  return kErrorSuccess;
}

int32_t regQueryValue(const RegistryKeyHandle& key, const std::string& name, size_t bufferSize,
                      std::string& data, RegistryType* type) {
  OpenKey opened;
  const LSTATUS rc = openKey(key.path, key.view, KEY_READ, opened);
  if (rc != ERROR_SUCCESS) return rc;
  DWORD kind = 0;
  DWORD size = 0;
  std::vector<BYTE> bytes;
  const LSTATUS read = readValue(opened.get(), win32::widen(name), kind, bytes, size);
  if (read != ERROR_SUCCESS) return read;
  std::string value = productData(kind, bytes, size);
  // A single text was stripped of its NUL, so room for it is added back: "abc" needs 4, as does a
  // 4-byte number. A list still holds its NULs.
  const bool isText = kind == REG_SZ || kind == REG_EXPAND_SZ;
  if (value.size() + (isText ? 1 : 0) > bufferSize) return kErrorMoreData;
  data = std::move(value);
  if (type != nullptr) *type = static_cast<RegistryType>(kind);
  return kErrorSuccess;
}

bool regListValues(const RegistryKeyHandle& key, std::vector<RegistryValue>& values) {
  OpenKey opened;
  values.clear();
  if (openKey(key.path, key.view, KEY_READ, opened) != ERROR_SUCCESS) return false;
  return listValues(opened.get(), values);
}

// Creates the key, with any missing parents, if it is not there; a null valueName stops after that
// and value is not used.
int32_t regSetValue(const std::string& keyPath, RegistryView view, const std::string* valueName,
                    const RegistryValue& value) {
  const Root* root = nullptr;
  std::string rest;
  if (!splitRoot(keyPath, root, rest) || rest.empty()) return kErrorInvalidParameter;
  OpenKey key;
  LSTATUS rc = RegCreateKeyExW(root->key, win32::widen(rest).c_str(), 0, nullptr, 0,
                               KEY_WRITE | viewFlag(view), nullptr, key.out(), nullptr);
  if (rc != ERROR_SUCCESS || valueName == nullptr) return rc;
  const std::vector<BYTE> bytes = registryData(value);
  return RegSetValueExW(key.get(), win32::widen(*valueName).c_str(), 0,
                        static_cast<DWORD>(value.type), bytes.data(),
                        static_cast<DWORD>(bytes.size()));
}

int32_t regDelete(const std::string& keyPath, RegistryView view, const std::string* valueName) {
  const Root* root = nullptr;
  std::string rest;
  if (!splitRoot(keyPath, root, rest) || rest.empty()) return kErrorInvalidParameter;
  if (valueName != nullptr) {
    OpenKey key;
    const LSTATUS rc = openKey(keyPath, view, KEY_SET_VALUE, key);
    if (rc != ERROR_SUCCESS) return rc;
    return RegDeleteValueW(key.get(), win32::widen(*valueName).c_str());
  }
  // RegDeleteTree empties the key; the key itself then goes with RegDeleteKeyEx in its view.
  {
    OpenKey key;
    const LSTATUS rc = openKey(keyPath, view, KEY_ALL_ACCESS, key);
    if (rc != ERROR_SUCCESS) return rc;
    const LSTATUS emptied = RegDeleteTreeW(key.get(), nullptr);
    if (emptied != ERROR_SUCCESS) return emptied;
  }
  // Must come after the emptying, since RegDeleteKeyEx refuses a key that still has subkeys.
  return RegDeleteKeyExW(root->key, win32::widen(rest).c_str(), viewFlag(view), 0);
}

bool regExport(const std::string& keyPath, RegistryView view, std::string& text) {
  const std::string path = canonical(keyPath);
  OpenKey key;
  // exportTree passes silently over a key it cannot open, so the top key is tried here; on failure
  // text is left untouched.
  if (openKey(path, view, KEY_READ, key) != ERROR_SUCCESS) return false;
  text = "Windows Registry Editor Version 5.00\n\n";
  exportTree(path, view, text);
  return true;
}

}  // namespace vlm::sys
