// The shell's open action through ShellExecuteW, and final paths through
// GetFinalPathNameByHandleW.
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include "platform/system.h"
#include "platform/win32/wide.h"

namespace vlm::sys {

// ShellExecuteW answers above 32 on success and the classic codes otherwise; the core tells
// apart a missing file, no association and success, so every other failure counts as no
// association.
intptr_t shellOpen(const std::string& path) {
  if (!fileExists(path)) return kShellFileNotFound;
  const std::wstring wide = win32::widen(path);
  const auto result = reinterpret_cast<intptr_t>(
      ShellExecuteW(nullptr, nullptr, wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result > 32) return kShellOpened;
  if (result == kShellFileNotFound || result == ERROR_PATH_NOT_FOUND) return kShellFileNotFound;
  return kShellNoAssociation;
}

// The "\\?\" prefix is dropped and '\' written '/', as every other path of the product.
std::string finalPath(const std::string& path) {
  if (path.empty()) return {};
  win32::Handle file(CreateFileW(win32::widen(path).c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return {};
  wchar_t buffer[32768];
  const DWORD length = GetFinalPathNameByHandleW(file.get(), buffer, 32768, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= 32768) return {};
  std::wstring_view text(buffer, length);
  if (text.substr(0, 4) == L"\\\\?\\") text.remove_prefix(4);
  std::string result = win32::narrow(text);
  for (char& c : result)
    if (c == kForeignSeparator) c = kSeparator;
  return result;
}

}  // namespace vlm::sys
