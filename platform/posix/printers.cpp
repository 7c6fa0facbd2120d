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
// A PPD larger than this is none a driver ships; it counts as missing.
constexpr size_t kLargestPpd = 4u << 20;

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
  int64_t remainingMilliseconds() const {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    return std::max<int64_t>(left.count(), 0);
  }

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

// Reads the rest of the answer's body into text (when text is given) or discards it. False
// when it passes kLargestPpd, the time is up or the connection fails: the connection is then
// left mid-answer. Read here rather than by cupsGetFd, so the limit is looked at between reads
// also while a server keeps sending.
bool readBody(const Connection& http, std::string* text) {
  char buffer[8192];
  size_t total = 0;
  ssize_t got = 0;
  while ((got = httpRead2(http.get(), buffer, sizeof buffer)) > 0) {
    total += static_cast<size_t>(got);
    if (total > kLargestPpd || http.expired()) return false;
    if (text != nullptr) text->append(buffer, static_cast<size_t>(got));
  }
  return got == 0;
}

// The queue's PPD text; empty when it has none or it cannot be read whole. usable becomes false
// when the connection cannot serve another request.
std::string ppdOf(const Connection& http, const std::string& queue, bool& usable) {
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
  http_t* connection = http.get();
  httpClearFields(connection);
  // A server may close a connection after an answer; it is opened again once.
  if (httpGet(connection, resource.c_str()) != 0 &&
      (httpReconnect2(connection, static_cast<int>(http.remainingMilliseconds()), nullptr) != 0 ||
       httpGet(connection, resource.c_str()) != 0)) {
    usable = false;
    return {};
  }
  http_status_t status = HTTP_STATUS_CONTINUE;
  while (status == HTTP_STATUS_CONTINUE)
    status = httpUpdate(connection);
  if (status == HTTP_STATUS_ERROR) {
    usable = false;
    return {};
  }
  std::string text;
  usable = readBody(http, status == HTTP_STATUS_OK ? &text : nullptr);
  if (!usable || status != HTTP_STATUS_OK) return {};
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
    bool usable = true;
    const std::string ppd = ppdOf(http, queue.name, usable);
    if (!usable) break;
    if (ppd.empty()) continue;
    PrinterDriver driver;
    driver.name = queue.driverName;
    readFileVersion(ppd, driver);
    drivers.push_back(driver);
  }
  return drivers;
}

}  // namespace vlm::sys
