// uname for the Windows form's substitutes: the system's name, its version as RtlGetVersion
// reports it (GetVersionEx is capped by the manifest) and the machine.
#pragma once
#include <windows.h>

#include <cstdio>
#include <cstring>

struct utsname {
  char sysname[65];
  char release[65];
  char machine[65];
};

inline int uname(utsname* info) {
  std::memset(info, 0, sizeof *info);
  std::strcpy(info->sysname, "Windows");
  std::strcpy(info->machine, "x86_64");
  using RtlGetVersionCall = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto call = ntdll ? reinterpret_cast<RtlGetVersionCall>(
                          reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                    : nullptr;
  if (call == nullptr || call(&version) != 0) return -1;
  std::snprintf(info->release, sizeof info->release, "%lu.%lu.%lu", version.dwMajorVersion,
                version.dwMinorVersion, version.dwBuildNumber);
  return 0;
}
