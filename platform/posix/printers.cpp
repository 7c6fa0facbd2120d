// Linux side of the printer list: the CUPS server's queues over IPP, and each queue's PPD for
// its driver version. No server (or one that does not answer) means no printers.
#include <cups/cups.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/system.h"

namespace vlm::sys {
namespace {

using Clock = std::chrono::steady_clock;

// A server that accepts and then stays silent must not hold the command: the connect and every
// wait for an answer of one call share this much time.
std::atomic<uint32_t> limitMilliseconds{5000};
// How often a silent wait looks at the clock.
constexpr double kWaitSeconds = 0.05;

// One connection to the server for one call, closed on every path. The server is looked up
// afresh each time: libcups would keep its first answer per thread.
class Connection {
 public:
  Connection() {
    const uint32_t limit = limitMilliseconds.load();
    deadline_ = Clock::now() + std::chrono::milliseconds(limit);
    cupsSetServer(nullptr);
    http_ = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                         static_cast<int>(std::min<uint32_t>(limit, INT32_MAX)), nullptr);
    if (http_ != nullptr) httpSetTimeout(http_, kWaitSeconds, &Connection::keepWaiting, this);
  }
  ~Connection() {
    if (http_ != nullptr) httpClose(http_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  http_t* get() const { return http_; }
  bool expired() const { return Clock::now() >= deadline_; }

 private:
  // libcups asks after each silent wait whether to go on waiting.
  static int keepWaiting(http_t*, void* self) {
    return static_cast<const Connection*>(self)->expired() ? 0 : 1;
  }

  Clock::time_point deadline_;
  http_t* http_ = nullptr;
};

std::vector<PrinterQueue> queuesOf(http_t* http) {
  std::vector<PrinterQueue> queues;
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
  static const char* const kAttributes[] = {"printer-name", "printer-make-and-model"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr,
                kAttributes);
  ipp_t* response = cupsDoRequest(http, request, "/");  // takes the request
  if (response == nullptr) return queues;
  PrinterQueue queue;
  auto flush = [&] {
    if (!queue.name.empty()) queues.push_back(queue);
    queue = {};
  };
  for (ipp_attribute_t* attribute = ippFirstAttribute(response); attribute != nullptr;
       attribute = ippNextAttribute(response)) {
    const char* name = ippGetName(attribute);
    if (ippGetGroupTag(attribute) != IPP_TAG_PRINTER || name == nullptr) {
      flush();
      continue;
    }
    const char* text = ippGetString(attribute, 0, nullptr);
    if (text == nullptr) continue;
    if (std::string(name) == "printer-name") queue.name = text;
    if (std::string(name) == "printer-make-and-model") queue.driverName = text;
  }
  flush();
  ippDelete(response);
  return queues;
}

// The queue's PPD text; empty when it has none.
std::string ppdOf(http_t* http, const std::string& queue) {
  std::string resource = "/printers/";
  for (unsigned char c : queue) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      resource += static_cast<char>(c);
      continue;
    }
    char escaped[4];
    std::snprintf(escaped, sizeof escaped, "%%%02X", c);
    resource += escaped;
  }
  resource += ".ppd";
  FILE* file = std::tmpfile();
  if (file == nullptr) return {};
  std::string text;
  if (cupsGetFd(http, resource.c_str(), fileno(file)) == HTTP_STATUS_OK) {
    std::rewind(file);
    char buffer[8192];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
      text.append(buffer, got);
  }
  std::fclose(file);
  return text;
}

uint16_t leadingNumber(const std::string& text, size_t& position) {
  uint32_t number = 0;
  while (position < text.size() && std::isdigit(static_cast<unsigned char>(text[position]))) {
    number = std::min<uint32_t>(number * 10 + static_cast<uint32_t>(text[position] - '0'), 0xFFFF);
    ++position;
  }
  return static_cast<uint16_t>(number);
}

// *FileVersion: "a.b..." gives a and b.
void readFileVersion(const std::string& ppd, PrinterDriver& driver) {
  const std::string keyword = "*FileVersion:";
  size_t at = ppd.find(keyword);
  while (at != std::string::npos && at > 0 && ppd[at - 1] != '\n')
    at = ppd.find(keyword, at + 1);
  if (at == std::string::npos) return;
  size_t position = ppd.find('"', at);
  const size_t lineEnd = ppd.find('\n', at);
  if (position == std::string::npos || position > lineEnd) return;
  ++position;
  driver.major = leadingNumber(ppd, position);
  if (position >= ppd.size() || ppd[position] != '.') return;
  ++position;
  driver.minor = leadingNumber(ppd, position);
}

}  // namespace

void setPrintServerLimit(uint32_t milliseconds) {
  limitMilliseconds = milliseconds;
}

std::vector<PrinterQueue> printerQueues() {
  const Connection http;
  if (http.get() == nullptr) return {};
  return queuesOf(http.get());
}

std::vector<PrinterDriver> printerDrivers() {
  const Connection http;
  if (http.get() == nullptr) return {};
  std::vector<PrinterDriver> drivers;
  for (const PrinterQueue& queue : queuesOf(http.get())) {
    // Only a driver's first record is ever looked at, so each driver's PPD is fetched once.
    const auto known = [&](const PrinterDriver& d) { return d.name == queue.driverName; };
    if (std::any_of(drivers.begin(), drivers.end(), known)) continue;
    if (http.expired()) break;
    const std::string ppd = ppdOf(http.get(), queue.name);
    if (ppd.empty()) continue;
    PrinterDriver driver;
    driver.name = queue.driverName;
    readFileVersion(ppd, driver);
    drivers.push_back(driver);
  }
  return drivers;
}

}  // namespace vlm::sys
