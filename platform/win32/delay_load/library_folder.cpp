// Programs link the substitute DLLs they call by delay load; this hook loads each one from the
// layout's exports folder beside the program (plugins/exports/windows.x86_64), by its full path,
// so no PATH entry is needed. The loader then knows the DLL by name, and the core loaded later
// (whose imports name the same DLLs) shares the copy already loaded.
#include <windows.h>
// after windows.h
#include <delayimp.h>

#include <string>

namespace {

FARPROC WINAPI loadFromExports(unsigned notification, PDelayLoadInfo info) {
  if (notification != dliNotePreLoadLibrary) return nullptr;
  if (HMODULE loaded = GetModuleHandleA(info->szDll)) return reinterpret_cast<FARPROC>(loaded);
  wchar_t program[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  std::wstring path(program, length);
  path.erase(path.find_last_of(L"\\/") + 1);
  path += L"plugins\\exports\\windows.x86_64\\";
  for (const char* c = info->szDll; *c; ++c)
    path += static_cast<wchar_t>(*c);
  return reinterpret_cast<FARPROC>(
      LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

// The hook is the delay-load helper's variable; set before main, and so before any first call.
const bool installed = (__pfnDliNotifyHook2 = loadFromExports, true);

}  // namespace
