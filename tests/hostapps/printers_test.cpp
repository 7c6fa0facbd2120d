// Tests of the printer list: a private CUPS scheduler's queues with their driver and version,
// Professional Print & Layout's own printers read only while it is installed, and the answers
// when there is neither.
#include "hostapps/printers.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bridge/exports.h"
#include "hostapps/xml_files.h"
#include "platform/system.h"
#include "support/command_fixture.h"
#include "support/cups_server.h"
#include "support/sql_fixture.h"
#include "support/temp_root.h"
#include "support/text_file.h"

namespace vlm {
namespace {

namespace fs = std::filesystem;
using testing::json;
using testing::methodInfo;
using testing::runCommand;

const std::string kFixtures = std::string(VLM_FIXTURES_DIR) + "/hostapps/";
// The drv scheme makes CUPS generate the PPD from its sample driver file, so no PPD has to be
// shipped with the tests. Queues made with it report the driver "Generic PostScript Printer",
// version 2.4, which the expected answers rely on.
constexpr const char* kSampleDriver = "drv:///sample.drv/generic.ppd";

// Gives each test its own data root and its own CUPS_SERVER, then drives the real command through
// answer(). A test picks its situation by adding any of three things: a registry key, a printer
// info file, or a print server whose address replaces the one set here.
class PrintersTest : public ::testing::Test {
 protected:
  // libcups takes a CUPS_SERVER that begins with a slash as the path of a local socket. No test
  // creates this one, so connecting fails at once instead of waiting.
  void SetUp() override {
    // No scheduler unless a test starts one: never the machine's own.
    setenv("CUPS_SERVER", (root.path() + "/no-cups.sock").c_str(), 1);
  }
  // Runs even when an ASSERT has ended the test body early, so an address set inside a test cannot
  // leak into the next one.
  void TearDown() override { unsetenv("CUPS_SERVER"); }
  // The key carries no values: its presence alone is what makes the application count as
  // installed.
  void installProfessionalPrintLayout() {
    testing::writeTextFile(
        sys::registryFile(),
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\CANON\\Professional Print & Layout]\n");
  }
  void writePrinterInfo(const std::string& text) {
    testing::writeTextFile(printerInfoPath(), text);
  }
  // Having no printers is a normal answer: the status is still 200 and the value is null. The
  // check is an EXPECT because gtest's ASSERT macros return without a value and so cannot be used
  // in a function that returns one.
  kestrajson::Value answer() {
    const testing::CommandOutcome outcome = runCommand(InstalledPrinters, methodInfo("get"));
    EXPECT_EQ(outcome.status, 200);
    return outcome.value();
  }

  // As a member it exists before SetUp uses its path and is destroyed only after TearDown has run.
  testing::TempDataRoot root;
};

// Goes through the three states in order, writing the info file before the registry key, so the
// second null can only come from the missing key.
TEST_F(PrintersTest, ProfessionalPrintLayoutPrintersOnlyWhileItIsInstalled) {
  EXPECT_TRUE(answer().isNull()) << "no queues, no application";
  writePrinterInfo(testing::fileBytes(kFixtures + "PrinterInfo.xml"));
  EXPECT_TRUE(answer().isNull()) << "the file alone is not read";
  installProfessionalPrintLayout();
  // The queue name is "Canon " plus the name in the file, and the driver name also drops the part
  // from the comma on: "PRO-1000 series, Network" gives the driver "Canon PRO-1000 series". A
  // record without a name is kept, leaving just "Canon " with its trailing blank.
  EXPECT_EQ(answer(), json(R"([
    {"driverName":"Canon PRO-1000 series","driverVersion":"","officialPluginID":"3",
     "printerIdentifier":"","printerNameFromPrinterInfo":"PRO-1000 series, Network",
     "queueName":"Canon PRO-1000 series, Network","serialNo":"A1B2C3"},
    {"driverName":"Canon PRO-300 series","driverVersion":"","officialPluginID":"3",
     "printerIdentifier":"","printerNameFromPrinterInfo":"PRO-300 series",
     "queueName":"Canon PRO-300 series","serialNo":""},
    {"driverName":"Canon ","driverVersion":"","officialPluginID":"3","printerIdentifier":"",
     "printerNameFromPrinterInfo":"","queueName":"Canon ","serialNo":"orphan"}])"));
}

TEST_F(PrintersTest, MalformedPrinterInfoGivesNoPrinters) {
  // Installed first, so that each null below comes from the text of the file and not from the
  // application being absent.
  installProfessionalPrintLayout();
  std::string deep;
  for (int i = 0; i < 5000; ++i)
    deep += "<Printers>";
  // Beyond the attributes one element may carry, which the parser pays for by their square.
  std::string crowded = "<Printers";
  // The bound is inclusive, which gives one attribute more than the limit. Their names differ
  // because a repeated attribute name is malformed XML in itself and would hide what is being
  // tested.
  for (size_t i = 0; i <= kMostXmlAttributes; ++i)
    crowded += " a" + std::to_string(i) + "=''";
  // The rest of the element is well formed and holds a named printer, so only the number of
  // attributes can make the reader refuse it.
  crowded += "><Printer><PrinterName>P</PrinterName></Printer></Printers>";
  const std::string cases[] = {
      "",
      "not xml at all",
      deep,
      "<Printer><PrinterName>top level is not Printers</PrinterName></Printer>",
      "<Printers><Printer><PrinterName>unclosed</Printer></Printers>",
      std::string("<Printers>\0<Printer/></Printers>", 31),
      crowded,
  };
  for (const std::string& text : cases) {
    writePrinterInfo(text);
    // Checked at the reader and again through the command. The message is cut to 80 characters
    // because the nested case alone is 50,000 long.
    EXPECT_TRUE(readPrinterInfo().empty()) << text.substr(0, 80);
    EXPECT_TRUE(answer().isNull()) << text.substr(0, 80);
  }
  // The well-formed counterpart, under the same installation: named and numeric references are
  // decoded (&#x31; is the digit 1) and text outside ASCII is kept. The driver name again stops
  // before the comma.
  writePrinterInfo(
      "<Printers><Printer><PrinterName>&lt;A&gt; &amp; \"B\", 日本</PrinterName>"
      "<SerialNo>&#x31;</SerialNo></Printer></Printers>");
  EXPECT_EQ(answer(), json(R"([{"driverName":"Canon <A> & \"B\"","driverVersion":"",
    "officialPluginID":"3","printerIdentifier":"","printerNameFromPrinterInfo":"<A> & \"B\", 日本",
    "queueName":"Canon <A> & \"B\", 日本","serialNo":"1"}])"));
}

// An unreachable scheduler shows up as empty lists and an empty version, not as an error the
// caller must handle.
TEST_F(PrintersTest, NoSchedulerMeansNoQueues) {
  EXPECT_TRUE(sys::printerQueues().empty());
  EXPECT_TRUE(sys::printerDrivers().empty());
  EXPECT_EQ(GetSystemPrintersVersion("Generic PostScript Printer"), "");
}

TEST_F(PrintersTest, QueuesOfAPrivateSchedulerWithTheirDriverAndVersion) {
  if (!testing::CupsServer::available()) GTEST_SKIP() << "cupsd or lpadmin is not installed";
  const std::string folder = root.path() + "/cups";
  fs::create_directories(folder);
  testing::CupsServer cups(folder);
  ASSERT_TRUE(cups.running()) << "see " << folder << "/log/error_log";
  ASSERT_TRUE(cups.addQueue("Studio", kSampleDriver));
  // Added after Studio yet expected first below: the answer is ordered by name, not by creation.
  ASSERT_TRUE(cups.addQueue("Office_2", kSampleDriver));

  const std::vector<sys::PrinterQueue> queues = sys::printerQueues();
  // An ASSERT, since the next lines index the first queue and must not run on an empty list.
  ASSERT_EQ(queues.size(), 2u);
  EXPECT_EQ(queues[0].name, "Office_2");
  EXPECT_EQ(queues[0].driverName, "Generic PostScript Printer");
  EXPECT_EQ(GetSystemPrintersVersion("Generic PostScript Printer"), "2.4");
  EXPECT_EQ(GetSystemPrintersVersion("generic postscript printer"), "") << "exact names only";

  installProfessionalPrintLayout();
  // Adds a printer from the file to the scheduler's two. The answer must list the scheduler's
  // queues first, with plugin ID 0 and a version, then the file's printer with ID 3 and no
  // version.
  writePrinterInfo("<Printers><Printer><PrinterName>PRO-300</PrinterName></Printer></Printers>");
  testing::LogCapture log;
  EXPECT_EQ(answer(), json(R"([
    {"driverName":"Generic PostScript Printer","driverVersion":"2.4","officialPluginID":"0",
     "printerIdentifier":"","printerNameFromPrinterInfo":"","queueName":"Office_2","serialNo":""},
    {"driverName":"Generic PostScript Printer","driverVersion":"2.4","officialPluginID":"0",
     "printerIdentifier":"","printerNameFromPrinterInfo":"","queueName":"Studio","serialNo":""},
    {"driverName":"Canon PRO-300","driverVersion":"","officialPluginID":"3",
     "printerIdentifier":"","printerNameFromPrinterInfo":"PRO-300","queueName":"Canon PRO-300",
     "serialNo":""}])"));
  EXPECT_TRUE(log.contains("START  GetSystemPrinters"));
  EXPECT_TRUE(log.contains("START  GetSystemPrintersName"));
  EXPECT_TRUE(
      log.contains("START  GetSystemPrintersVersion  DriverName=Generic PostScript Printer"));
}

// One listing of the queues and one PPD per driver for a whole call, whatever the number of
// queues: each driver's version is looked up in a list taken once.
TEST_F(PrintersTest, OneListingOfTheDriversForAllTheQueues) {
  if (!testing::CupsServer::available()) GTEST_SKIP() << "cupsd or lpadmin is not installed";
  const std::string folder = root.path() + "/cups";
  fs::create_directories(folder);
  testing::CupsServer cups(folder);
  ASSERT_TRUE(cups.running()) << "see " << folder << "/log/error_log";
  // Four queues share one driver and the fifth has another. Five queues against two drivers lets
  // the counts below tell a PPD fetched per queue (5) from one fetched per driver (2).
  for (const char* name : {"A", "B", "C", "D"})
    ASSERT_TRUE(cups.addQueue(name, kSampleDriver));
  ASSERT_TRUE(cups.addQueue("E", "drv:///sample.drv/laserjet.ppd"));
  // Starting the scheduler and adding queues may send requests too, so the counts are taken here
  // and only the differences are checked. The blank after the slash keeps longer paths from
  // matching.
  const size_t listings = cups.requests("POST / ");
  const size_t ppds = cups.requests("GET /printers/");

  const kestrajson::Value printers = answer();
  ASSERT_EQ(printers.size(), 5u);
  // Both sample drivers carry version 2.4, so one expected value serves all five queues.
  for (size_t i = 0; i < printers.size(); ++i)
    EXPECT_EQ(printers.at(i).get("driverVersion").asText(), "2.4") << i;
  EXPECT_EQ(cups.requests("POST / ") - listings, 2u) << "the queues, then the drivers";
  EXPECT_EQ(cups.requests("GET /printers/") - ppds, 2u) << "one PPD per driver";
}

// A loopback listener that completes connections and never reads or answers.
class SilentServer {
 public:
  // The port is left at zero, so the system picks a free one and getsockname reads it back. After
  // listen the kernel completes connections by itself, without any accept. If a step fails the
  // address stays empty, which the tests check before using it.
  SilentServer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(fd_, 16) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    address_ = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  }
  // The descriptor can be open even when the address is empty, for instance after a failed bind,
  // so the test is on the descriptor.
  ~SilentServer() {
    if (fd_ >= 0) close(fd_);
  }
  // A copy would close the same descriptor a second time.
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  const std::string& address() const { return address_; }
  // Lent to EndlessPpdServer for accept and shutdown. Closing it stays with this class.
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::string address_;
};

// A loopback print server of one queue whose PPD never ends: it answers the queue listing and
// then sends PPD lines, in chunks, until the client hangs up. Served on a thread of its own,
// stopped by shutting its socket down.
class EndlessPpdServer {
 public:
  // The thread starts in the body, once the members it uses are built. Connections are served one
  // at a time, and the loop ends when accept fails: after the destructor's shutdown, or at once if
  // the listener could not be opened.
  EndlessPpdServer() : listener_(), address_(listener_.address()) {
    serving_ = std::thread([this] {
      for (int client = -1; (client = accept(listener_.fd(), nullptr, nullptr)) >= 0;) {
        serve(client);
        close(client);
      }
    });
  }
  // Shutting down wakes a blocked accept while leaving the descriptor open, so its number cannot
  // be reused under the running thread. The listener closes it after the join. The join also waits
  // for a connection being served, so the client must have hung up by then.
  ~EndlessPpdServer() {
    shutdown(listener_.fd(), SHUT_RDWR);
    serving_.join();
  }
  const std::string& address() const { return address_; }

 private:
  // MSG_NOSIGNAL turns a client's hang-up into a failed send. Without it SIGPIPE would end the
  // whole test process. A partial send counts as failure too.
  static bool sendAll(int client, const std::string& text) {
    return send(client, text.data(), text.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(text.size());
  }
  // The write callback for ippWriteIO: it collects the encoded bytes in the string passed as
  // context and reports all of them as written.
  static ssize_t append(void* context, ipp_uchar_t* data, size_t bytes) {
    static_cast<std::string*>(context)->append(reinterpret_cast<char*>(data), bytes);
    return static_cast<ssize_t>(bytes);
  }
  // Builds the IPP answer for one queue. An IPP response has to carry the ID of its request, so
  // that is passed in.
  static std::string listing(int requestId) {
    ipp_t* response = ippNew();
    ippSetVersion(response, 2, 0);
    ippSetStatusCode(response, IPP_STATUS_OK);
    ippSetRequestId(response, requestId);
    ippAddString(response, IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr,
                 "utf-8");
    ippAddString(response, IPP_TAG_OPERATION, IPP_TAG_LANGUAGE, "attributes-natural-language",
                 nullptr, "en");
    ippAddString(response, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-name", nullptr, "Endless");
    ippAddString(response, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-make-and-model", nullptr,
                 "Endless Driver");
    std::string body;
    // ippWriteIO goes on from the message's state, so idle makes it begin with the header. The
    // body may contain zero bytes, hence a length taken from the string's size.
    ippSetState(response, IPP_STATE_IDLE);
    ippWriteIO(&body, append, 1, nullptr, response);
    ippDelete(response);
    return "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  // Answers the requests of one connection until it closes or a PPD has been sent for ever.
  static void serve(int client) {
    // Outlives a single request: one recv may bring half a request or the start of the next, and
    // the connection is reused after each listing.
    std::string received;
    char buffer[4096];
    while (true) {
      const size_t headersEnd = received.find("\r\n\r\n");
      if (headersEnd == std::string::npos) {
        const ssize_t got = recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) return;
        received.append(buffer, static_cast<size_t>(got));
        continue;
      }
      const std::string headers = received.substr(0, headersEnd + 4);
      // Without a Content-Length header the body counts as empty. The 16 skipped below is the
      // length of "Content-Length: ", and stoul stops at the line end.
      size_t length = 0;
      if (const size_t at = headers.find("Content-Length: "); at != std::string::npos)
        length = std::stoul(headers.substr(at + 16));
      while (received.size() < headers.size() + length) {
        const ssize_t got = recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) return;
        received.append(buffer, static_cast<size_t>(got));
      }
      const std::string body = received.substr(headers.size(), length);
      // Removes exactly the request just read, so that the next search finds the following
      // request's headers.
      received.erase(0, headers.size() + length);
      if (headers.starts_with("POST")) {
        // An IPP message starts with two bytes of version and two of operation, then the request
        // ID in four bytes, highest first: 0, 0, 1, 2 gives 258. The casts keep bytes above 127
        // from becoming negative. A body too short to hold an ID gets 1.
        const int id = body.size() < 8 ? 1
                                       : (static_cast<unsigned char>(body[4]) << 24 |
                                          static_cast<unsigned char>(body[5]) << 16 |
                                          static_cast<unsigned char>(body[6]) << 8 |
                                          static_cast<unsigned char>(body[7]));
        if (!sendAll(client, listing(id))) return;
        continue;
      }
      if (!sendAll(client,
                   "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                   "Transfer-Encoding: chunked\r\n\r\n"))
        return;
      const std::string line = "*% The PPD goes on.\n";
      const std::string chunk = "15\r\n" + line + "\r\n";
      while (sendAll(client, chunk)) {
      }
      return;
    }
  }

  // Declared before the thread so that it is built first and destroyed last.
  SilentServer listener_;
  std::string address_;
  std::thread serving_;
};

// A PPD that never ends counts as none: reading stops at a size no driver's PPD reaches.
TEST_F(PrintersTest, APpdThatNeverEndsCountsAsNone) {
  const EndlessPpdServer server;
  ASSERT_FALSE(server.address().empty());
  setenv("CUPS_SERVER", server.address().c_str(), 1);
  // The queue and its driver name are still listed, since they come from the listing. Only the
  // version, which needs the PPD, is empty.
  EXPECT_EQ(answer(), json(R"([{"driverName":"Endless Driver","driverVersion":"",
    "officialPluginID":"0","printerIdentifier":"","printerNameFromPrinterInfo":"",
    "queueName":"Endless","serialNo":""}])"));
}

// A server that accepts and stays silent gives no queues once the limit has passed, instead of
// holding the command.
TEST_F(PrintersTest, ASilentServerIsGivenUpAfterTheLimit) {
  const SilentServer silent;
  ASSERT_FALSE(silent.address().empty());
  setenv("CUPS_SERVER", silent.address().c_str(), 1);
  constexpr uint32_t kLimit = 200;
  // The limit outlasts the test, so it is set again below. The checks in between are EXPECTs,
  // which go on after a failure and so cannot skip that step.
  sys::setPrintServerLimit(kLimit);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(answer().isNull());
  // A second, separate wait within the same measured time, so the bound below covers both calls
  // together.
  EXPECT_TRUE(sys::printerDrivers().empty());
  const auto took = std::chrono::steady_clock::now() - started;
  sys::setPrintServerLimit(5000);
  // libcups itself waits a second for a first answer before it looks at the limit, so each call
  // takes a little over that; an unbounded wait takes about a minute.
  EXPECT_LT(took, std::chrono::seconds(8));
}

}  // namespace
}  // namespace vlm
