// Tests of the printer list: a private CUPS scheduler's queues with their driver and version,
// Professional Print & Layout's own printers read only while it is installed, and the answers
// when there is neither.
#include "hostapps/printers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bridge/exports.h"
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
constexpr const char* kSampleDriver = "drv:///sample.drv/generic.ppd";

class PrintersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No scheduler unless a test starts one: never the machine's own.
    setenv("CUPS_SERVER", (root.path() + "/no-cups.sock").c_str(), 1);
  }
  void TearDown() override { unsetenv("CUPS_SERVER"); }
  void installProfessionalPrintLayout() {
    testing::writeTextFile(
        sys::registryFile(),
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\CANON\\Professional Print & Layout]\n");
  }
  void writePrinterInfo(const std::string& text) {
    testing::writeTextFile(printerInfoPath(), text);
  }
  kestrajson::Value answer() {
    const testing::CommandOutcome outcome = runCommand(InstalledPrinters, methodInfo("get"));
    EXPECT_EQ(outcome.status, 200);
    return outcome.value();
  }

  testing::TempDataRoot root;
};

TEST_F(PrintersTest, ProfessionalPrintLayoutPrintersOnlyWhileItIsInstalled) {
  EXPECT_TRUE(answer().isNull()) << "no queues, no application";
  writePrinterInfo(testing::fileBytes(kFixtures + "PrinterInfo.xml"));
  EXPECT_TRUE(answer().isNull()) << "the file alone is not read";
  installProfessionalPrintLayout();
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
  installProfessionalPrintLayout();
  std::string deep;
  for (int i = 0; i < 5000; ++i)
    deep += "<Printers>";
  const std::string cases[] = {
      "",
      "not xml at all",
      deep,
      "<Printer><PrinterName>top level is not Printers</PrinterName></Printer>",
      "<Printers><Printer><PrinterName>unclosed</Printer></Printers>",
      std::string("<Printers>\0<Printer/></Printers>", 31),
  };
  for (const std::string& text : cases) {
    writePrinterInfo(text);
    EXPECT_TRUE(readPrinterInfo().empty()) << text.substr(0, 80);
    EXPECT_TRUE(answer().isNull()) << text.substr(0, 80);
  }
  writePrinterInfo(
      "<Printers><Printer><PrinterName>&lt;A&gt; &amp; \"B\", 日本</PrinterName>"
      "<SerialNo>&#x31;</SerialNo></Printer></Printers>");
  EXPECT_EQ(answer(), json(R"([{"driverName":"Canon <A> & \"B\"","driverVersion":"",
    "officialPluginID":"3","printerIdentifier":"","printerNameFromPrinterInfo":"<A> & \"B\", 日本",
    "queueName":"Canon <A> & \"B\", 日本","serialNo":"1"}])"));
}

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
  ASSERT_TRUE(cups.addQueue("Office_2", kSampleDriver));

  const std::vector<sys::PrinterQueue> queues = sys::printerQueues();
  ASSERT_EQ(queues.size(), 2u);
  EXPECT_EQ(queues[0].name, "Office_2");
  EXPECT_EQ(queues[0].driverName, "Generic PostScript Printer");
  EXPECT_EQ(GetSystemPrintersVersion("Generic PostScript Printer"), "2.4");
  EXPECT_EQ(GetSystemPrintersVersion("generic postscript printer"), "") << "exact names only";

  installProfessionalPrintLayout();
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

}  // namespace
}  // namespace vlm
