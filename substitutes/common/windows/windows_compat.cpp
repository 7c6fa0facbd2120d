// rename for the Windows form's substitutes: MoveFileExW replaces an existing file, where
// msvcrt's rename fails; the names are UTF-8.
#include <windows.h>

#include <cerrno>

#include "platform/win32/wide.h"

extern "C" int vlm_replace_file(const char* from, const char* to) {
  if (MoveFileExW(vlm::sys::win32::widen(from).c_str(), vlm::sys::win32::widen(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return 0;
  const DWORD error = GetLastError();
  errno = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
  return -1;
}
