// The printer list: system queues first, then the Canon printers of Professional Print &
// Layout's own file, which is read only while that application is installed.
#include "hostapps/printers.h"

#include <tinyxml2.h>

#include <cstdio>

#include "bridge/logging.h"
#include "bridge/setup.h"
#include "hostapps/detection.h"
#include "hostapps/xml_files.h"
#include "platform/system.h"

namespace vlm {
namespace {

// An absent child and a child without leading text both come back as "", since GetText returns
// null for the latter. The text is copied, so it outlives the document; parent must not be null.
std::string childText(const tinyxml2::XMLElement* parent, const char* name) {
  const tinyxml2::XMLElement* child = parent->FirstChildElement(name);
  const char* text = child == nullptr ? nullptr : child->GetText();
  return text == nullptr ? "" : text;
}

// The plug-in number is stored as text, not as an integer. The first keyed assignment turns the
// null entry into an Object.
Value printerEntry(const std::string& driverName, const std::string& driverVersion,
                   const char* pluginId, const std::string& printerName,
                   const std::string& queueName, const std::string& serialNo) {
  Value entry;
  entry["driverName"] = driverName;
  entry["driverVersion"] = driverVersion;
  entry["officialPluginID"] = pluginId;
  entry["printerIdentifier"] = "";
  entry["printerNameFromPrinterInfo"] = printerName;
  entry["queueName"] = queueName;
  entry["serialNo"] = serialNo;
  return entry;
}

}  // namespace

std::string printerInfoPath() {
  return userDataFolder() + "/Canon/Professional Print & Layout/PrinterInfo.xml";
}

std::vector<SystemPrinter> GetSystemPrintersName() {
  VLM_LOG_INFO("START  GetSystemPrintersName");
  std::vector<SystemPrinter> printers;
  // SystemPrinter is filled by position and all four fields are strings, so reordering them in the
  // struct would still compile but mix up the values.
  for (const sys::PrinterQueue& queue : sys::printerQueues())
    printers.push_back({toUtf8(queue.name), toUtf8(queue.driverName), "", ""});
  return printers;
}

std::vector<SystemPrinter> GetSystemPrinters() {
  VLM_LOG_INFO("START  GetSystemPrinters");
  std::vector<SystemPrinter> printers = GetSystemPrintersName();
  // Without queues there is nothing to match, so the costly driver listing is skipped.
  if (printers.empty()) return printers;
  // The drivers are listed once for all the queues: each listing asks the server for every PPD.
  const std::vector<sys::PrinterDriver> drivers = sys::printerDrivers();
  for (SystemPrinter& printer : printers)
    printer.driverVersion = GetSystemPrintersVersion(printer.driverName, drivers);
  return printers;
}

std::string GetSystemPrintersVersion(const std::string& driverName) {
  return GetSystemPrintersVersion(driverName, sys::printerDrivers());
}

std::string GetSystemPrintersVersion(const std::string& driverName,
                                     const std::vector<sys::PrinterDriver>& drivers) {
  VLM_LOG_INFO("START  GetSystemPrintersVersion  DriverName=%s", driverName.c_str());
  for (const sys::PrinterDriver& driver : drivers) {
    // The match is exact and case-sensitive, and the first driver of that name wins.
    if (driver.name != driverName) continue;
    char version[16];
    // Major 6 and minor 3 give "6.3"; snprintf cuts anything longer than 15 characters instead of
    // overrunning the buffer.
    std::snprintf(version, sizeof version, "%u.%u", static_cast<unsigned>(driver.major),
                  static_cast<unsigned>(driver.minor));
    return version;
  }
  return "";
}

std::vector<PrinterInfoEntry> readPrinterInfo() {
  std::vector<PrinterInfoEntry> entries;
  std::string text;
  tinyxml2::XMLDocument document;
  // Parsing is tried only after a successful read, and either failure gives an empty list, not an
  // error.
  if (!sys::readFile(printerInfoPath(), text) || !parseXml(text, document)) return entries;
  const tinyxml2::XMLElement* printers = document.FirstChildElement("Printers");
  if (printers == nullptr) return entries;
  for (const tinyxml2::XMLElement* printer = printers->FirstChildElement("Printer");
       printer != nullptr; printer = printer->NextSiblingElement("Printer"))
    entries.push_back({childText(printer, "PrinterName"), childText(printer, "SerialNo")});
  return entries;
}

namespace bridge {

// The two sources are not merged, so a printer known to both is listed twice. With no printers at
// all, nothing is appended and result.value stays as it came.
void InstalledPrinters::handleGet(BridgeResult& result, const BridgeRequest&) {
  for (const SystemPrinter& printer : GetSystemPrinters())
    result.value.append(
        printerEntry(printer.driverName, printer.driverVersion, "0", "", printer.queueName, ""));
  if (!GetInstallProfessionalPrintLayout().empty()) {
    for (const PrinterInfoEntry& info : readPrinterInfo()) {
      // The model is the part before the first comma: "X100,Office" gives driver name "Canon X100"
      // but queue name "Canon X100,Office". Without a comma find returns npos and substr keeps the
      // whole name.
      const std::string model = info.printerName.substr(0, info.printerName.find(','));
      result.value.append(printerEntry("Canon " + model, "", "3", info.printerName,
                                       "Canon " + info.printerName, info.serialNo));
    }
  }
}

}  // namespace bridge

}  // namespace vlm
