// Printers and windows through the spooler and the window manager: EnumPrinters (level 2, the
// queue and its driver) and EnumPrinterDrivers (level 6, the driver's version), EnumWindows
// with WM_CLOSE posted to a process's owner-less top-level windows.
#include <windows.h>
// after windows.h
#include <winspool.h>

#include <memory>

#include "platform/system.h"
#include "platform/win32/wide.h"

namespace vlm::sys {
namespace {

// One Enum* call of the spooler with the buffer it asks for; empty on failure.
template <typename Call>
std::unique_ptr<BYTE[]> enumerated(Call call, DWORD& count) {
  DWORD needed = 0;
  count = 0;
  call(nullptr, 0, &needed, &count);
  if (needed == 0) return nullptr;
  std::unique_ptr<BYTE[]> buffer(new BYTE[needed]);
  if (!call(buffer.get(), needed, &needed, &count)) {
    count = 0;
    return nullptr;
  }
  return buffer;
}

std::string text(const wchar_t* wide) {
  return wide ? win32::narrow(wide) : std::string();
}

}  // namespace

// The local spooler answers EnumPrinters and EnumPrinterDrivers from its own lists, with no
// connection of the caller's to wait on; the limit is the CUPS side's.
void setPrintServerLimit(uint32_t) {}

std::vector<PrinterQueue> printerQueues() {
  std::vector<PrinterQueue> queues;
  DWORD count = 0;
  auto buffer = enumerated(
      [](BYTE* data, DWORD size, DWORD* needed, DWORD* returned) {
        return EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 2, data, size,
                             needed, returned) != FALSE;
      },
      count);
  const auto* printers = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.get());
  for (DWORD i = 0; i < count; ++i)
    queues.push_back({text(printers[i].pPrinterName), text(printers[i].pDriverName)});
  return queues;
}

// dwlDriverVersion holds the four parts of the version, the first two in its upper half.
std::vector<PrinterDriver> printerDrivers() {
  std::vector<PrinterDriver> drivers;
  DWORD count = 0;
  auto buffer = enumerated(
      [](BYTE* data, DWORD size, DWORD* needed, DWORD* returned) {
        return EnumPrinterDriversW(nullptr, nullptr, 6, data, size, needed, returned) != FALSE;
      },
      count);
  const auto* found = reinterpret_cast<const DRIVER_INFO_6W*>(buffer.get());
  for (DWORD i = 0; i < count; ++i) {
    PrinterDriver driver;
    driver.name = text(found[i].pName);
    driver.major = static_cast<uint16_t>(found[i].dwlDriverVersion >> 48);
    driver.minor = static_cast<uint16_t>(found[i].dwlDriverVersion >> 32);
    drivers.push_back(driver);
  }
  return drivers;
}

namespace {

struct CloseRequest {
  DWORD pid;
  int asked;
};

BOOL CALLBACK closeIfOwned(HWND window, LPARAM parameter) {
  auto* request = reinterpret_cast<CloseRequest*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != request->pid || GetWindow(window, GW_OWNER) != nullptr) return TRUE;
  if (PostMessageW(window, WM_CLOSE, 0, 0)) ++request->asked;
  return TRUE;
}

}  // namespace

int closeProcessWindows(uint32_t pid) {
  CloseRequest request{pid, 0};
  EnumWindows(closeIfOwned, reinterpret_cast<LPARAM>(&request));
  return request.asked;
}

}  // namespace vlm::sys
