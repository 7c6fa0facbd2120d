// The printers the user can pick: the system's printer queues with their drivers, and the
// printers that Professional Print & Layout registered in its own file when it is installed.
#pragma once

#include <string>
#include <vector>

#include "bridge/framework.h"
#include "platform/system.h"

namespace vlm {

struct SystemPrinter {
  std::string queueName;
  std::string driverName;
  std::string printerIdentifier;  // always ""
  std::string driverVersion;
};

struct PrinterInfoEntry {
  std::string printerName;
  std::string serialNo;
};

// userDataFolder + "/Canon/Professional Print & Layout/PrinterInfo.xml".
std::string printerInfoPath();

// The queues with their driver versions. Logs "START  GetSystemPrinters".
std::vector<SystemPrinter> GetSystemPrinters();
// The queues with their names and driver names only. Logs "START  GetSystemPrintersName".
std::vector<SystemPrinter> GetSystemPrintersName();
// "major.minor" of the first driver of exactly that name; "" when none. The first form lists the
// drivers itself; the second looks in a list taken once for several queues.
std::string GetSystemPrintersVersion(const std::string& driverName);
std::string GetSystemPrintersVersion(const std::string& driverName,
                                     const std::vector<sys::PrinterDriver>& drivers);
// The Printer entries of PrinterInfo.xml in file order; empty when it is missing or malformed.
std::vector<PrinterInfoEntry> readPrinterInfo();

namespace bridge {

// GET, reading nothing: null, or an Array of {"driverName", "driverVersion",
// "officialPluginID" ("0" or "3"), "printerIdentifier", "printerNameFromPrinterInfo",
// "queueName", "serialNo"}.
class InstalledPrinters : public BridgeTemplate {
 public:
  void handleGet(BridgeResult& result, const BridgeRequest& request) override;
};

}  // namespace bridge

}  // namespace vlm
