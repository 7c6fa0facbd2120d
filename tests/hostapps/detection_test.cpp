// Tests of the application detection: the registry searches in both views with their log lines,
// the file probes of the calibration application, the print applications' keys, and the
// process checks against real processes started under chosen names.
#include "hostapps/detection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bridge/exports.h"
#include "platform/system.h"
#include "support/command_fixture.h"
#include "support/idle_process.h"
#include "support/temp_root.h"
#include "support/text_file.h"

namespace vlm {
namespace {

namespace fs = std::filesystem;
using testing::IdleProcess;
using testing::json;
using testing::methodInfo;
using testing::runCommand;

// The registry that several tests share, in the text form of a .reg export. It is copied into the
// data root and not used in place, so a test can replace it freely.
const std::string kFixtureRegistry = std::string(VLM_FIXTURES_DIR) + "/hostapps/registry.reg";

// Each test gets its own data root, in which the registry file, the architecture setting and the
// program folders are plain files. The helpers write those files, and the detection code then
// reads them as if they were the system's, so they have to be called before the command whose
// answer is checked.
class DetectionTest : public ::testing::Test {
 protected:
  // copy_file throws when the target exists, so this has to come before useRegistry in a test that
  // uses both.
  void useFixtureRegistry() { fs::copy_file(kFixtureRegistry, sys::registryFile()); }
  // Supplies the header line of the format, so callers pass just their keys. The text replaces
  // what was there and is not merged with it.
  void useRegistry(const std::string& text) {
    testing::writeTextFile(sys::registryFile(), "Windows Registry Editor Version 5.00\n\n" + text);
  }
  void setArchitecture(int bits) {
    testing::writeTextFile(root.path() + "/vosk.json",
                           "{\"architecture\":" + std::to_string(bits) + "}");
  }
  // A running copy of the idle program with this file name, kept until the test ends.
  void startProcess(const std::string& name) {
    // The program is started from a copy under bin, because the process checks go by the base name
    // and this gives it the wanted one.
    processes.push_back(
        std::make_unique<IdleProcess>(testing::idleProgram(), root.path() + "/bin/" + name));
    // A failed ASSERT leaves this helper only; the calling test goes on, with the failure
    // recorded.
    ASSERT_GT(processes.back()->pid(), 0u) << name;
  }
  kestrajson::Value answer(testing::ExportFunction command) {
    const testing::CommandOutcome outcome = runCommand(command, methodInfo("get"));
    EXPECT_EQ(outcome.status, 200);
    return outcome.value();
  }

  // The bin folder has to exist before startProcess puts a program copy into it.
  void SetUp() override { fs::create_directories(root.path() + "/bin"); }

  // Declared before the processes, so it is destroyed after them: the running copies are gone
  // before the folder that holds their files.
  testing::TempDataRoot root;
  std::vector<std::unique_ptr<IdleProcess>> processes;
};

TEST_F(DetectionTest, PhotoshopEntriesOfBothViewsWithTheSixtyFourBitViewFirst) {
  useFixtureRegistry();
  struct Case {
    int architecture;
    const char* expected;
  };
  // Sub-keys come in Windows' order ("{" after the letters); the lower-case name and the entry
  // without a DisplayName match nothing; the App Paths key is not read once entries are found.
  const Case cases[] = {
      {64,
       R"([{"isRunning":false,"name":"Adobe Photoshop CC 2019","version":""},
           {"isRunning":false,"name":"Adobe Photoshop 2021","version":"22.5.1"},
           {"isRunning":false,"name":"Adobe Photoshop CS6","version":"13.0"}])"},
      {32, R"([{"isRunning":false,"name":"Adobe Photoshop CS6","version":"13.0"}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.architecture);
    // The architecture decides which views are searched: 64 gives the entries of both, 32 leaves
    // just the CS6 entry.
    setArchitecture(c.architecture);
    testing::LogCapture log;
    EXPECT_EQ(answer(PhotoshopApplications), json(c.expected));
    // This line would belong to the App Paths search, so its absence shows that the search ended
    // with the uninstall entries.
    EXPECT_FALSE(log.contains("    222 cnt=0"));
  }
}

TEST_F(DetectionTest, PhotoshopSearchLogsEveryStep) {
  setArchitecture(64);
  useRegistry(
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\A]\n"
      "\"DisplayName\"=\"Adobe Photoshop CC 2019\"\n");
  testing::LogCapture log;
  const InstalledApplications found = GetInstallPhotoshop();
  ASSERT_EQ(found.size(), 1u);
  // The full trace in order: the 64-bit key opens, its sub-key A is listed and opened, the name is
  // a hit, and its Version is missing (2, file not found). Listing then ends with 259, no more
  // items. The 32-bit view has no such key and gives 2, so one entry is counted before the process
  // check. The odd spellings are part of the compared text.
  EXPECT_EQ(log.texts(), (std::vector<std::string>{
                             "START  GetInstallPhotoshop",
                             "RegOpenKsyEx ret=0",
                             "  RegEnumKeyEx ret=0",
                             "RegOpenKsyEx ret=0",
                             "      RegQueryValueEx(Adobe Photoshop CC 2019) ret=0",
                             "      -- HIT! --(6)",
                             "          RegQueryValueEx(Version)() ret=2",
                             "  RegEnumKeyEx ret=259",
                             " end ERROR_NO_MORE_ITEMS",
                             "RegOpenKsyEx ret=2",
                             "    111 cnt=1",
                             "START  isRunningApp  AppName=(Photoshop.exe)",
                         }));
}

TEST_F(DetectionTest, PhotoshopFromAppPathsOnlyWithoutUninstallEntries) {
  setArchitecture(64);
  struct Case {
    std::string registry;
    const char* expected;
  };
  const char* const appPaths =
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App "
      "Paths\\Photoshop.exe]\n\"Path\"=\"C:\\\\Program Files\\\\Adobe\\\\Adobe Photoshop "
      "2022\\\\\"\n";
  // The App Paths entry uses the whole path as its name. A DisplayName that matches two of the
  // searched names is listed twice. The one of 260 + 12 = 272 characters gives nothing, although
  // it ends in "Photoshop CC". With no matching entry the answer is null and not an empty list.
  const Case cases[] = {
      {appPaths,
       R"([{"isRunning":false,"name":"C:\\Program Files\\Adobe\\Adobe Photoshop 2022\\",
            "version":""}])"},
      {"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\X]\n"
       "\"DisplayName\"=\"Photoshop CC Photoshop 2020\"\n",
       R"([{"isRunning":false,"name":"Photoshop CC Photoshop 2020","version":""},
           {"isRunning":false,"name":"Photoshop CC Photoshop 2020","version":""}])"},
      {"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\X]\n"
       "\"DisplayName\"=\"" +
           std::string(260, 'P') + "Photoshop CC\"\n",
       "null"},
      {"", "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.registry);
    useRegistry(c.registry);
    EXPECT_EQ(answer(PhotoshopApplications), json(c.expected));
  }
}

TEST_F(DetectionTest, ProcessChecksOnRealProcesses) {
  // The two spellings need a file system that tells upper from lower case, because both copies lie
  // in the same folder.
  startProcess("Photoshop.exe");
  startProcess("PHOTOSHOP.EXE");
  startProcess("CNPPLAPP.exe.old");
  struct Case {
    const char* name;
    bool running;
    bool exactly;
  };
  // isRunningApp asks whether a running base name contains the text, isRunningAppWMI whether one
  // equals it, both with case counting. So "CNPPLAPP.exe" is found by the first inside
  // "CNPPLAPP.exe.old" but not by the second.
  const Case cases[] = {
      {"Photoshop.exe", true, true},    {"PHOTOSHOP.EXE", true, true},
      {"Photoshop", true, false},  // a longer base name contains it
      {"photoshop.exe", false, false},  {"CNPPLAPP.exe", true, false},
      {"CNPPLAPP.exe.old", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isRunningApp(c.name), c.running);
    EXPECT_EQ(isRunningAppWMI(c.name), c.exactly);
  }
}

TEST_F(DetectionTest, UpperCaseProcessIsNotPhotoshop) {
  useFixtureRegistry();
  // With 32 bits the fixture yields a single entry, so the two answers below differ in isRunning
  // alone.
  setArchitecture(32);
  startProcess("PHOTOSHOP.EXE");
  EXPECT_EQ(answer(PhotoshopApplications),
            json(R"([{"isRunning":false,"name":"Adobe Photoshop CS6","version":"13.0"}])"));
  // Started only after the first answer, with the upper-case process still running: the change to
  // true is due to the exact spelling.
  startProcess("Photoshop.exe");
  EXPECT_EQ(answer(PhotoshopApplications),
            json(R"([{"isRunning":true,"name":"Adobe Photoshop CS6","version":"13.0"}])"));
}

TEST_F(DetectionTest, PrintApplicationsFromTheirThirtyTwoBitKeys) {
  struct Case {
    testing::ExportFunction command;
    const char* expected;
  };
  // Print Studio Pro alone is reported as running: its image name was started exactly, while the
  // other Canon program runs only under a longer name. This shows that these commands use the
  // exact comparison.
  const Case cases[] = {
      {PrintLayoutApplications,
       R"([{"isRunning":false,"name":"Epson Print Layout","version":"1.8.2"}])"},
      {PrintStudioProApplications,
       R"([{"isRunning":true,"name":"Print Studio Pro","version":"2.2.3"}])"},
      {ProfessionalPrintLayoutApplications,
       R"([{"isRunning":false,"name":"Professional Print & Layout","version":"0.0.0.0"}])"},
  };
  useFixtureRegistry();
  startProcess("CNPSPAPP.exe");
  startProcess("CNPPLAPP.exe.old");  // not the image name exactly
  for (const Case& c : cases)
    EXPECT_EQ(answer(c.command), json(c.expected)) << c.expected;

  // The same keys in the 64-bit view are not looked at.
  useRegistry(
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\CANON\\Print Studio Pro]\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\CANON\\Professional Print & Layout]\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\EPSON SOFTWARE\\Epson Print Layout]\n");
  // The process started for Print Studio Pro is still running, yet the answer is null: without the
  // registry key, a running process does not count as an installed application.
  for (const Case& c : cases)
    EXPECT_TRUE(answer(c.command).isNull()) << c.expected;
}

TEST_F(DetectionTest, HalvixFromItsProgramFiles) {
  // Asked before any file is written, so the entries below can come only from the files.
  EXPECT_TRUE(answer(HalvixApplications).isNull());
  const std::string programFiles = root.path() + "/Program Files/Orvane/";
  const std::string programFilesX86 = root.path() + "/Program Files (x86)/Orvane/";
  // Empty files are enough, because the search looks for the program's presence and not at its
  // content. The Halvix 6 folder without its own program adds no entry.
  testing::writeTextFile(programFilesX86 + "Halvix 7/Halvix 7.exe", "");
  testing::writeTextFile(programFiles + "Halvix 7/Halvix 7.exe", "");
  testing::writeTextFile(programFilesX86 + "Halvix ZR/Halvix ZR.exe", "");
  testing::writeTextFile(programFiles + "Halvix 6/not the program.exe", "");
  startProcess("Halvix 7.exe");
  // The order is that of the search and not that in which the files were written. Halvix 7 lies
  // under both program folders and is listed twice, and one running process marks both entries,
  // since it is matched by name and not by folder.
  EXPECT_EQ(answer(HalvixApplications), json(R"([
      {"isRunning":false,"name":"Halvix ZR","version":""},
      {"isRunning":true,"name":"Halvix 7","version":""},
      {"isRunning":true,"name":"Halvix 7","version":""}])"));
}

}  // namespace
}  // namespace vlm
