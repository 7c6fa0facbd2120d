// Windows side of the system services: the known folders (or, for tests, the folders below
// $VELMORA_ROOT), the account, the running program, environment and run-time libraries.
#include <windows.h>
// after windows.h
#include <sddl.h>
#include <shlobj.h>

#include <cstdlib>
#include <memory>

#include "platform/common/folders.h"
#include "platform/system.h"
#include "platform/win32/wide.h"

namespace vlm::sys {
namespace {

std::string withoutTrailingSeparators(std::string path) {
  while (path.size() > 3 && (path.back() == kSeparator || path.back() == kForeignSeparator))
    path.pop_back();
  return path;
}

// SHGetFolderPathW with the CSIDL the product names; '\' becomes '/' so paths read alike on
// both platforms (Windows takes either).
std::string knownFolder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return "";
  std::string text = win32::narrow(path);
  for (char& c : text)
    if (c == kForeignSeparator) c = kSeparator;
  return withoutTrailingSeparators(text);
}

}  // namespace

std::string environment(const std::string& name) {
  const std::wstring wide = win32::widen(name);
  const DWORD size = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (size == 0) return "";
  std::wstring value(size, L'\0');
  const DWORD written = GetEnvironmentVariableW(wide.c_str(), value.data(), size);
  value.resize(written < size ? written : 0);
  return win32::narrow(value);
}

// _wputenv_s changes the C library's copy and the process's own (GetEnvironmentVariableW).
bool setEnvironment(const std::string& name, const std::string* value) {
  return _wputenv_s(win32::widen(name).c_str(), value ? win32::widen(*value).c_str() : L"") == 0;
}

std::string dataRoot() {
  const std::string root = environment("VELMORA_ROOT");
  return root.empty() ? root : withoutTrailingSeparators(root);
}

std::string specialFolder(Folder folder) {
  const std::string root = dataRoot();
  if (!root.empty()) return folderBelowRoot(root, folder);
  switch (folder) {
    case Folder::UserAppData:
      return knownFolder(CSIDL_APPDATA);
    case Folder::CommonAppData:
      return knownFolder(CSIDL_COMMON_APPDATA);
    case Folder::ProgramFiles:
      return knownFolder(CSIDL_PROGRAM_FILES);
    case Folder::ProgramFilesX86:
      return knownFolder(CSIDL_PROGRAM_FILESX86);
    case Folder::SystemRoot:
      return knownFolder(CSIDL_WINDOWS);
    case Folder::DriveRoot: {
      const std::string windows = knownFolder(CSIDL_WINDOWS);
      return windows.size() >= 2 && windows[1] == ':' ? windows.substr(0, 2) + "/" : "";
    }
  }
  return "";
}

std::string loginName() {
  wchar_t name[257] = {};
  DWORD size = 257;
  if (GetUserNameW(name, &size) && name[0] != L'\0') return win32::narrow(name);
  const std::string user = environment("USERNAME");
  return user.empty() ? "user" : user;
}

// The last sub-authority of the token user's SID (the relative id).
uint32_t userNumber() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return 0;
  win32::Handle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return 0;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[size]);
  if (!GetTokenInformation(token.get(), TokenUser, buffer.get(), size, &size)) return 0;
  PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid;
  if (!IsValidSid(sid)) return 0;
  const UCHAR count = *GetSidSubAuthorityCount(sid);
  return count == 0 ? 0 : static_cast<uint32_t>(*GetSidSubAuthority(sid, count - 1u));
}

std::string executablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return "";
    if (length < buffer.size()) {
      buffer.resize(length);
      std::string path = win32::narrow(buffer);
      for (char& c : path)
        if (c == kForeignSeparator) c = kSeparator;
      return path;
    }
    if (buffer.size() >= 32768) return "";
    buffer.resize(buffer.size() * 2);
  }
}

// LOAD_WITH_ALTERED_SEARCH_PATH: a library's own imports are looked for in its folder first, as
// $ORIGIN does on Linux.
void* loadLibrary(const std::string& path) {
  if (path.empty()) return nullptr;
  std::wstring wide = win32::widen(path);
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  return reinterpret_cast<void*>(
      LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

void* findSymbol(void* library, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void freeLibrary(void* library) {
  if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace vlm::sys
