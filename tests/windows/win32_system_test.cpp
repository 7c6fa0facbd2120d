// Tests of the Win32 system layer, run under wine: the registry in both views through Reg*,
// file replacement, non-ASCII paths, the name match, processes started with a pipe and a job
// object, the process walk, folder watching, the shell opener, windows and printers.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/system.h"
#include "support/temp_root.h"

namespace vlm::sys {
namespace {

namespace fs = std::filesystem;

// A key of this test's own below HKCU, removed before and after each case.
constexpr const char* kTestKey = "HKEY_CURRENT_USER\\Software\\VelMoraWin32Test";

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { regDelete(kTestKey, RegistryView::Bits64, nullptr); }
  void TearDown() override { regDelete(kTestKey, RegistryView::Bits64, nullptr); }
};

RegistryValue text(const std::string& data) {
  return {"", RegistryType::String, data};
}

TEST_F(RegistryTest, ValuesRoundTripWithWindowsCodes) {
  const std::string name = "Fläche";
  ASSERT_EQ(regSetValue(kTestKey, RegistryView::Bits64, &name, text("grün")), kErrorSuccess);
  const std::string dwordName = "Count";
  ASSERT_EQ(regSetValue(kTestKey, RegistryView::Bits64, &dwordName,
                        {"", RegistryType::Dword, std::string("\x0a\0\0\0", 4)}),
            kErrorSuccess);
  RegistryKeyHandle key;
  ASSERT_EQ(regOpenKey("HKCU", "Software\\VelMoraWin32Test", RegistryView::Bits64, key),
            kErrorSuccess);
  std::string data;
  RegistryType type{};
  EXPECT_EQ(regQueryValue(key, name, 64, data, &type), kErrorSuccess);
  EXPECT_EQ(data, "grün");
  EXPECT_EQ(type, RegistryType::String);
  // "grün" is five bytes of UTF-8; with its NUL it does not fit into five.
  EXPECT_EQ(regQueryValue(key, name, 5, data), kErrorMoreData);
  EXPECT_EQ(regQueryValue(key, dwordName, 64, data, &type), kErrorSuccess);
  EXPECT_EQ(data, std::string("\x0a\0\0\0", 4));
  EXPECT_EQ(regQueryValue(key, "Absent", 64, data), kErrorFileNotFound);
  std::vector<RegistryValue> values;
  ASSERT_TRUE(regListValues(key, values));
  EXPECT_EQ(values.size(), 2u);
  std::string exported;
  ASSERT_TRUE(regExport(kTestKey, RegistryView::Bits64, exported));
  EXPECT_NE(exported.find("\"Count\"=dword:0000000a"), std::string::npos) << exported;
  EXPECT_EQ(regDelete(kTestKey, RegistryView::Bits64, &name), kErrorSuccess);
  EXPECT_EQ(regDelete(kTestKey, RegistryView::Bits64, &name), kErrorFileNotFound);
}

// The export has `reg export`'s form, as the Linux registry file: expandable texts and lists as
// UTF-16 bytes with their NULs, wrapped at 80 columns; a list reads back as it was set.
TEST_F(RegistryTest, ExpandableTextsAndListsExportAsRegExportWritesThem) {
  const std::string expandName = "DisplayName";
  const std::string listName = "Paths";
  const std::string list("C:\\a\0D:\\b\0\0", 11);  // each text's NUL and the list's
  ASSERT_EQ(regSetValue(kTestKey, RegistryView::Bits64, &expandName,
                        {"", RegistryType::ExpandString, "Vel Mora Studio 2023"}),
            kErrorSuccess);
  ASSERT_EQ(
      regSetValue(kTestKey, RegistryView::Bits64, &listName, {"", RegistryType::MultiString, list}),
      kErrorSuccess);
  RegistryKeyHandle key;
  ASSERT_EQ(regOpenKey(kTestKey, "", RegistryView::Bits64, key), kErrorSuccess);
  std::string data;
  EXPECT_EQ(regQueryValue(key, listName, 64, data), kErrorSuccess);
  EXPECT_EQ(data, list);
  std::string exported;
  ASSERT_TRUE(regExport(kTestKey, RegistryView::Bits64, exported));
  EXPECT_NE(exported.find("\"DisplayName\"=hex(2):56,00,65,00,6c,00,20,00,4d,00,6f,00,72,00,61,00,"
                          "20,00,53,\\\n  00,74,00,75,00,64,00,69,00,6f,00,20,00,32,00,30,00,32,"
                          "00,33,00,00,00\n"),
            std::string::npos)
      << exported;
  EXPECT_NE(exported.find("\"Paths\"=hex(7):43,00,3a,00,5c,00,61,00,00,00,44,00,3a,00,5c,00,62,00,"
                          "00,00,00,\\\n  00\n"),
            std::string::npos)
      << exported;
}

TEST_F(RegistryTest, SubKeysEnumerateAndDeleteAsATree) {
  for (const char* child : {"b", "A", "c\\deep"})
    ASSERT_EQ(regSetValue(std::string(kTestKey) + "\\" + child, RegistryView::Bits64, nullptr, {}),
              kErrorSuccess);
  RegistryKeyHandle key;
  ASSERT_EQ(regOpenKey(kTestKey, "", RegistryView::Bits64, key), kErrorSuccess);
  std::vector<std::string> names;
  std::string name;
  for (uint32_t i = 0; regEnumKey(key, i, 256, name) == kErrorSuccess; ++i)
    names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "b", "c"}));
  EXPECT_EQ(regEnumKey(key, 3, 256, name), kErrorNoMoreItems);
  EXPECT_EQ(regEnumKey(key, 0, 1, name), kErrorMoreData);
  EXPECT_EQ(regDelete(kTestKey, RegistryView::Bits64, nullptr), kErrorSuccess);
  EXPECT_EQ(regOpenKey(kTestKey, "", RegistryView::Bits64, key), kErrorFileNotFound);
  EXPECT_EQ(regSetValue("HKEY_NOWHERE\\x", RegistryView::Bits64, nullptr, {}),
            kErrorInvalidParameter);
}

// The 32-bit view of HKLM\SOFTWARE is the system's WOW6432Node, not a key of ours.
TEST(RegistryViews, The32BitViewIsWow6432Node) {
  const std::string key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\VelMoraWin32ViewTest";
  const std::string name = "Bits";
  ASSERT_EQ(regSetValue(key, RegistryView::Bits32, &name, text("32")), kErrorSuccess);
  RegistryKeyHandle handle;
  EXPECT_EQ(regOpenKey("HKLM", "SOFTWARE\\WOW6432Node\\VelMoraWin32ViewTest", RegistryView::Bits64,
                       handle),
            kErrorSuccess);
  EXPECT_EQ(regOpenKey(key, "", RegistryView::Bits64, handle), kErrorFileNotFound);
  EXPECT_EQ(regDelete(key, RegistryView::Bits32, nullptr), kErrorSuccess);
}

class FilesTest : public ::testing::Test {
 protected:
  testing::TempDataRoot root;
  std::string at(const std::string& name) const { return root.path() + "/" + name; }
};

// msvcrt's rename fails over an existing file; the write helper replaces it.
TEST_F(FilesTest, WriteReplacesAnExistingFileAndLeavesNoTemporary) {
  ASSERT_TRUE(writeFile(at("settings.json"), "old"));
  ASSERT_TRUE(writeFile(at("settings.json"), std::string("new\n\0bytes", 10)));
  std::string content;
  ASSERT_TRUE(readFile(at("settings.json"), content));
  EXPECT_EQ(content, std::string("new\n\0bytes", 10));
  EXPECT_EQ(findFiles(root.path(), "*"), (std::vector<std::string>{".", "..", "settings.json"}));
  EXPECT_FALSE(writeFile(at("missing-folder/x"), "x"));
  EXPECT_TRUE(removeFile(at("settings.json")));
  EXPECT_TRUE(removeFile(at("settings.json")));
}

// A path from UTF-8 text names one folder, whatever the ANSI code page is.
TEST_F(FilesTest, NonAsciiPathsNameOneFolder) {
  const std::string folder = at("café-root/日本");
  ASSERT_TRUE(createDirectories(folder));
  ASSERT_TRUE(writeFile(folder + "/profil é.icc", "x"));
  EXPECT_TRUE(fs::exists(utf8Path(folder + "/profil é.icc")));
  EXPECT_EQ(findFiles(at("café-root"), "日*"), (std::vector<std::string>{"日本"}));
  EXPECT_EQ(pathUtf8(utf8Path(folder)), folder);
  EXPECT_EQ(findFiles(root.path(), "caf*"), (std::vector<std::string>{"café-root"}));
}

// Windows' own matcher takes "*.txt" for "a.txt~" too (8.3 names); the product's does not.
TEST_F(FilesTest, FindFilesMatchesLongNamesOnly) {
  for (const char* name : {"a.txt", "a.txt~", "d.txtx", "B.TXT"})
    ASSERT_TRUE(writeFile(at(name), "x"));
  EXPECT_EQ(findFiles(root.path(), "*.txt"), (std::vector<std::string>{"B.TXT", "a.txt"}));
  EXPECT_TRUE(findFiles(at("absent"), "*").empty());
}

TEST_F(FilesTest, KnownFoldersLieUnderTheRootForTests) {
  EXPECT_EQ(specialFolder(Folder::CommonAppData), root.path() + "/ProgramData");
  EXPECT_EQ(specialFolder(Folder::DriveRoot), root.path());
  const std::string none;
  const std::string saved = dataRoot();
  setEnvironment("VELMORA_ROOT", nullptr);
  // The real known folders: absolute, with a drive letter.
  const std::string appData = specialFolder(Folder::UserAppData);
  const std::string programFiles = specialFolder(Folder::ProgramFiles);
  setEnvironment("VELMORA_ROOT", &saved);
  ASSERT_GE(appData.size(), 3u);
  EXPECT_EQ(appData[1], ':');
  EXPECT_EQ(programFiles.substr(1, 2), ":/");
  EXPECT_NE(loginName(), "");
  EXPECT_EQ(executablePath().substr(executablePath().size() - 4), ".exe");
}

TEST_F(FilesTest, FinalPathAndStamps) {
  ASSERT_TRUE(writeFile(at("f"), "abc"));
  const std::string final = finalPath(at("f"));
  EXPECT_EQ(final.substr(final.size() - 2), "/f");
  EXPECT_EQ(finalPath(at("absent")), "");
  const FileStamp before = fileStamp(at("f"));
  EXPECT_TRUE(before.exists);
  EXPECT_EQ(before.size, 3u);
  ASSERT_TRUE(writeFile(at("f"), "abcd"));
  EXPECT_NE(fileStamp(at("f")), before);
  EXPECT_FALSE(fileStamp(at("absent")).exists);
}

TEST_F(FilesTest, FolderWatchSeesChangesAndTheFolderGoing) {
  ASSERT_TRUE(createDirectories(at("color")));
  const FolderWatch watch = watchFolder(at("color"));
  ASSERT_NE(watch, kNoFolderWatch);
  EXPECT_EQ(folderChanges(watch), FolderChange::Unchanged);
  ASSERT_TRUE(writeFile(at("color/a.icc"), "x"));
  EXPECT_EQ(folderChanges(watch), FolderChange::Changed);
  EXPECT_EQ(folderChanges(watch), FolderChange::Unchanged);
  ASSERT_TRUE(removeFile(at("color/a.icc")));
  // A folder deleted while watched stays delete-pending until the watch's handle closes (wine
  // keeps it listed meanwhile): the change is seen, and closing the watch lets the folder go, so
  // it can be made again and watched afresh.
  std::error_code error;
  EXPECT_TRUE(fs::remove(utf8Path(at("color")), error)) << error.message();
  EXPECT_NE(folderChanges(watch), FolderChange::Unchanged);
  closeFolderWatch(watch);
  EXPECT_FALSE(isDirectory(at("color")));
  ASSERT_TRUE(createDirectories(at("color")));
  const FolderWatch again = watchFolder(at("color"));
  EXPECT_NE(again, kNoFolderWatch);
  EXPECT_EQ(folderChanges(again), FolderChange::Unchanged);
  closeFolderWatch(again);
  EXPECT_EQ(watchFolder(at("absent")), kNoFolderWatch);
  EXPECT_EQ(folderChanges(kNoFolderWatch), FolderChange::Closed);
}

TEST_F(FilesTest, ShellOpenTellsAMissingFile) {
  EXPECT_EQ(shellOpen(at("absent.pdf")), kShellFileNotFound);
}

// cmd.exe is wine's own, so these run without any program of ours.
TEST(ChildProcess, OutputThroughAPipeAndExitCodes) {
  std::string output;
  ProcessRequest request;
  request.commandLine = "cmd.exe /c echo piped";
  request.output = &output;
  const ProcessOutcome outcome = runProcess(request);
  EXPECT_EQ(outcome.end, ProcessEnd::Exited);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(output, "piped\r\n");
  request.commandLine = "cmd.exe /c exit 7";
  request.output = nullptr;
  EXPECT_EQ(runProcess(request).exitCode, 7);
  request.commandLine = "no-such-program-anywhere.exe";
  EXPECT_EQ(runProcess(request).end, ProcessEnd::NotStarted);
  request.commandLine = "";
  EXPECT_EQ(runProcess(request).end, ProcessEnd::NotStarted);
}

// The job object ends the process and what it started when the ceiling passes.
TEST(ChildProcess, TheCeilingEndsTheTree) {
  ProcessRequest request;
  request.commandLine = "cmd.exe /c ping -n 30 127.0.0.1";
  request.ceiling = std::chrono::milliseconds(300);
  EXPECT_EQ(runProcess(request).end, ProcessEnd::TimedOut);
}

TEST(Processes, TheWalkFindsThisProgram) {
  const std::string self = executablePath();
  const std::string base = self.substr(self.rfind('/') + 1);
  bool found = false;
  for (const ProcessEntry& entry : runningProcesses()) {
    if (entry.pid != GetCurrentProcessId()) continue;
    found = true;
    EXPECT_EQ(entry.baseName, base);
    EXPECT_FALSE(entry.is32Bit);
  }
  EXPECT_TRUE(found);
}

// No window belongs to a process that does not exist; the printer lists answer without a spooler
// queue (wine has none unless a CUPS server is reachable).
TEST(WindowsAndPrinters, DefinedAnswersWithoutAnything) {
  EXPECT_EQ(closeProcessWindows(0xFFFFFFF0u), 0);
  for (const PrinterQueue& queue : printerQueues())
    EXPECT_FALSE(queue.name.empty());
  for (const PrinterDriver& driver : printerDrivers())
    EXPECT_FALSE(driver.name.empty());
}

}  // namespace
}  // namespace vlm::sys
