// VelMora.exe is a window program: Windows starts it without a console, so "--version" and the
// printed address would go nowhere. Standard output and error that the parent handed over (a
// pipe, a file) stay; otherwise they are joined to the parent's console when there is one.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <cstdio>

namespace vlm {

inline void useParentConsole() {
  const auto handedOver = [](DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           GetFileType(handle) != FILE_TYPE_UNKNOWN;
  };
  const bool output = handedOver(STD_OUTPUT_HANDLE);
  const bool errors = handedOver(STD_ERROR_HANDLE);
  if ((output && errors) || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (!output) (void)!std::freopen("CONOUT$", "w", stdout);
  if (!errors) (void)!std::freopen("CONOUT$", "w", stderr);
}

}  // namespace vlm
#else
namespace vlm {
inline void useParentConsole() {}
}  // namespace vlm
#endif
