// The running processes as EnumProcesses sees them: each one's program file through
// QueryFullProcessImageNameW and its word size through IsWow64Process. A process this account
// cannot open is left out, as one whose program file cannot be read is on Linux.
#include <windows.h>
// after windows.h
#include <psapi.h>

#include <algorithm>

#include "platform/system.h"
#include "platform/win32/wide.h"

namespace vlm::sys {

std::vector<ProcessEntry> runningProcesses() {
  std::vector<ProcessEntry> processes;
  std::vector<DWORD> pids(1024);
  DWORD bytes = 0;
  for (;;) {
    const DWORD capacity = static_cast<DWORD>(pids.size() * sizeof(DWORD));
    if (!EnumProcesses(pids.data(), capacity, &bytes)) return processes;
    if (bytes < capacity || pids.size() >= (1u << 20)) break;
    pids.resize(pids.size() * 2);
  }
  pids.resize(bytes / sizeof(DWORD));
  for (const DWORD pid : pids) {
    win32::Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.valid()) continue;
    wchar_t path[32768];
    DWORD size = 32768;
    if (!QueryFullProcessImageNameW(process.get(), 0, path, &size)) continue;
    BOOL wow64 = FALSE;
    IsWow64Process(process.get(), &wow64);
    const std::wstring_view full(path, size);
    const size_t slash = full.find_last_of(L"\\/");
    processes.push_back(
        {pid, win32::narrow(slash == std::wstring_view::npos ? full : full.substr(slash + 1)),
         wow64 != FALSE});
  }
  std::sort(processes.begin(), processes.end(),
            [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
  return processes;
}

}  // namespace vlm::sys
