// Tests of the registry file: reading values through both views with Windows' result codes,
// sub-key order, broken lines and non-text files, and changes written back whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/system.h"
#include "support/temp_root.h"

namespace vlm::sys {
namespace {

namespace fs = std::filesystem;

void writeRegistry(const std::string& text) {
  std::ofstream(registryFile(), std::ios::binary) << text;
}

std::string readRegistry() {
  std::string text;
  readFile(registryFile(), text);
  return text;
}

// Opens the key and reads one value; the first non-zero code of the two calls.
int32_t query(const std::string& key, const std::string& name, RegistryView view, std::string& data,
              size_t bufferSize = 260) {
  RegistryKeyHandle handle;
  const int32_t opened = regOpenKey("HKEY_LOCAL_MACHINE", key, view, handle);
  if (opened != kErrorSuccess) return opened;
  return regQueryValue(handle, name, bufferSize, data);
}

std::vector<std::string> subKeys(const std::string& key, RegistryView view,
                                 int32_t* endCode = nullptr) {
  std::vector<std::string> names;
  RegistryKeyHandle handle;
  if (regOpenKey("HKLM", key, view, handle) != kErrorSuccess) return names;
  for (uint32_t index = 0;; ++index) {
    std::string name;
    const int32_t rc = regEnumKey(handle, index, 260, name);
    if (rc != kErrorSuccess) {
      if (endCode != nullptr) *endCode = rc;
      return names;
    }
    names.push_back(name);
  }
}

const char* const kFixture =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "\"Orphan\"=\"a value before any key\"\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\App]\r\n"
    "\"Version\"=\"1.2.3\"\r\n"
    "\"Quoted\"=\"say \\\"hi\\\" C:\\\\dir\\\\\"\r\n"
    "@=\"the default\"\r\n"
    "\"Count\"=dword:0000002a\r\n"
    "\"Blob\"=hex:01,02,\\\r\n"
    "  03,ff\r\n"
    "\"Broken\"=\"no closing quote\r\n"
    "\"Unknown\"=qword:1\r\n"
    "this line means nothing\r\n"
    "\"Later\"=\"still read\"\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Vendor\\App]\r\n"
    "\"Version\"=\"32-bit 1.0\"\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\App\\Sub\r\n"
    "\"Lost\"=\"in a broken section\"\r\n"
    "[NOT_A_ROOT\\Key]\r\n"
    "\"Lost\"=\"too\"\r\n";

TEST(Registry, ValuesAndCodesInBothViews) {
  testing::TempDataRoot root;
  writeRegistry(kFixture);
  struct Case {
    const char* key;
    const char* name;
    RegistryView view;
    int32_t code;
    std::string data;
  };
  const std::vector<Case> cases = {
      {"SOFTWARE\\Vendor\\App", "Version", RegistryView::Bits64, 0, "1.2.3"},
      {"software\\VENDOR\\app", "VERSION", RegistryView::Bits64, 0, "1.2.3"},
      {"SOFTWARE\\Vendor\\App", "Version", RegistryView::Bits32, 0, "32-bit 1.0"},
      {"SOFTWARE\\WOW6432Node\\Vendor\\App", "Version", RegistryView::Bits64, 0, "32-bit 1.0"},
      {"SOFTWARE\\Vendor\\App", "Quoted", RegistryView::Bits64, 0, "say \"hi\" C:\\dir\\"},
      {"SOFTWARE\\Vendor\\App", "", RegistryView::Bits64, 0, "the default"},
      {"SOFTWARE\\Vendor\\App", "Count", RegistryView::Bits64, 0, std::string("\x2a\0\0\0", 4)},
      {"SOFTWARE\\Vendor\\App", "Blob", RegistryView::Bits64, 0, "\x01\x02\x03\xff"},
      {"SOFTWARE\\Vendor\\App", "Later", RegistryView::Bits64, 0, "still read"},
      {"SOFTWARE\\Vendor\\App", "Broken", RegistryView::Bits64, kErrorFileNotFound, ""},
      {"SOFTWARE\\Vendor\\App", "Unknown", RegistryView::Bits64, kErrorFileNotFound, ""},
      {"SOFTWARE\\Vendor\\App", "Orphan", RegistryView::Bits64, kErrorFileNotFound, ""},
      {"SOFTWARE\\Vendor\\App\\Sub", "Lost", RegistryView::Bits64, kErrorFileNotFound, ""},
      {"SOFTWARE\\Vendor\\Missing", "Version", RegistryView::Bits64, kErrorFileNotFound, ""},
      {"SOFTWARE\\Vendor\\App\\", "Version", RegistryView::Bits64, kErrorFileNotFound, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " / " + c.name);
    std::string data;
    EXPECT_EQ(query(c.key, c.name, c.view, data), c.code);
    EXPECT_EQ(data, c.data);
  }
}

TEST(Registry, TextsThatDoNotFitTheBufferAreMoreData) {
  testing::TempDataRoot root;
  writeRegistry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n\"Fits\"=\"" + std::string(259, 'x') +
                "\"\n\"TooLong\"=\"" + std::string(260, 'x') + "\"\n");
  std::string data;
  EXPECT_EQ(query("SOFTWARE\\A", "Fits", RegistryView::Bits64, data), kErrorSuccess);
  EXPECT_EQ(data.size(), 259u);
  EXPECT_EQ(query("SOFTWARE\\A", "TooLong", RegistryView::Bits64, data), kErrorMoreData);
}

TEST(Registry, SubKeysInWindowsOrderWithKeysOnTheWay) {
  testing::TempDataRoot root;
  writeRegistry(
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\U\\zeta]\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\U\\_under]\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\U\\Alpha\\Deep]\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\U\\beta]\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\U\\ALPHA\\Other]\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\U\\" +
      std::string(260, 'n') + "]\n");
  int32_t end = 0;
  // Windows compares upper-case forms: '_' sorts after the letters. "Alpha" has no section of
  // its own but lies on the way to two; its first spelling names it.
  EXPECT_EQ(subKeys("SOFTWARE\\U", RegistryView::Bits64, &end),
            (std::vector<std::string>{"Alpha", "beta"}));
  EXPECT_EQ(end, kErrorMoreData) << "a name longer than the buffer stops the enumeration";

  RegistryKeyHandle handle;
  ASSERT_EQ(regOpenKey("HKLM", "SOFTWARE\\U", RegistryView::Bits64, handle), kErrorSuccess);
  std::string name;
  EXPECT_EQ(regEnumKey(handle, 3, 300, name), kErrorSuccess);
  EXPECT_EQ(name, "zeta");
  EXPECT_EQ(regEnumKey(handle, 5, 300, name), kErrorNoMoreItems);
  EXPECT_EQ(subKeys("SOFTWARE\\U\\alpha", RegistryView::Bits64),
            (std::vector<std::string>{"Deep", "Other"}));
}

// UTF-16LE with its byte-order mark, as `reg export` writes on Windows.
std::string utf16(const std::string& ascii) {
  std::string bytes = "\xFF\xFE";
  for (char c : ascii) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

TEST(Registry, AbsentOrNonTextFilesGiveDefinedAnswers) {
  testing::TempDataRoot root;
  RegistryKeyHandle handle;
  EXPECT_EQ(regOpenKey("HKEY_LOCAL_MACHINE", "SOFTWARE", RegistryView::Bits64, handle),
            kErrorFileNotFound)
      << "no file";
  EXPECT_EQ(regOpenKey("HKEY_LOCAL_MACHINE", "", RegistryView::Bits64, handle), kErrorSuccess)
      << "roots always exist";
  EXPECT_EQ(regOpenKey("HKEY_NOWHERE", "", RegistryView::Bits64, handle), kErrorFileNotFound);

  std::string binary;
  for (int i = 0; i < 4096; ++i)
    binary += static_cast<char>((i * 7919) & 0xFF);
  const std::vector<std::string> files = {
      binary,
      std::string("[HKEY_LOCAL_MACHINE\\SOFTWARE\\N]\n\"A\"=\"x\0y\"\n", 36),
      utf16("[HKLM\\SOFTWARE\\W]\n\"A\"=\"x\"\n"),
  };
  for (const std::string& file : files) {
    writeRegistry(file);
    std::string data;
    EXPECT_EQ(query("SOFTWARE\\N", "A", RegistryView::Bits64, data), kErrorFileNotFound);
  }
  // The UTF-16 file is read as text.
  std::string data;
  EXPECT_EQ(query("SOFTWARE\\W", "A", RegistryView::Bits64, data), kErrorSuccess);
  EXPECT_EQ(data, "x");
}

TEST(Registry, ChangesAreWrittenBackWholeInTreeOrder) {
  testing::TempDataRoot root;
  writeRegistry("; a comment\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Keep]\n\"K\"=\"v\"\nbroken line\n");
  RegistryValue text{"", RegistryType::String, "C:\\Program Files\\\"x\""};
  const std::string name = "InstallPath";
  ASSERT_EQ(
      regSetValue("HKLM\\SOFTWARE\\CANON\\Print Studio Pro", RegistryView::Bits32, &name, text),
      kErrorSuccess);
  RegistryValue number{"", RegistryType::Dword, std::string("\x10\0\0\0", 4)};
  const std::string count = "Count";
  ASSERT_EQ(regSetValue("HKLM\\SOFTWARE\\Keep", RegistryView::Bits64, &count, number),
            kErrorSuccess);
  EXPECT_EQ(readRegistry(),
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Keep]\n\"K\"=\"v\"\n\"Count\"=dword:00000010\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node]\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\CANON]\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\CANON\\Print Studio Pro]\n"
            "\"InstallPath\"=\"C:\\\\Program Files\\\\\\\"x\\\"\"\n\n");
  std::string data;
  EXPECT_EQ(query("SOFTWARE\\CANON\\Print Studio Pro", "InstallPath", RegistryView::Bits32, data),
            kErrorSuccess);
  EXPECT_EQ(data, text.data) << "read back as written";

  std::string exported;
  ASSERT_TRUE(regExport("HKLM\\SOFTWARE\\CANON", RegistryView::Bits32, exported));
  EXPECT_EQ(exported,
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\CANON]\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\CANON\\Print Studio Pro]\n"
            "\"InstallPath\"=\"C:\\\\Program Files\\\\\\\"x\\\"\"\n\n");
  EXPECT_FALSE(regExport("HKLM\\SOFTWARE\\CANON", RegistryView::Bits64, exported));

  EXPECT_EQ(regDelete("HKLM\\SOFTWARE\\Keep", RegistryView::Bits64, &count), kErrorSuccess);
  EXPECT_EQ(regDelete("HKLM\\SOFTWARE\\Keep", RegistryView::Bits64, &count), kErrorFileNotFound);
  EXPECT_EQ(regDelete("HKLM\\SOFTWARE\\CANON", RegistryView::Bits32, nullptr), kErrorSuccess);
  EXPECT_EQ(regDelete("HKLM\\SOFTWARE\\CANON", RegistryView::Bits32, nullptr), kErrorFileNotFound);
  EXPECT_EQ(readRegistry(),
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Keep]\n\"K\"=\"v\"\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node]\n\n");
  EXPECT_EQ(regSetValue("NOWHERE\\Key", RegistryView::Bits64, &name, text), kErrorInvalidParameter);
}

TEST(Registry, AFileThatCannotBeReplacedIsAWriteFault) {
  testing::TempDataRoot root;
  fs::create_directories(registryFile());  // a folder where the file belongs
  const std::string name = "A";
  EXPECT_EQ(regSetValue("HKLM\\SOFTWARE\\X", RegistryView::Bits64, &name, RegistryValue{}),
            kErrorWriteFault);
  EXPECT_TRUE(fs::is_directory(registryFile()));
}

}  // namespace
}  // namespace vlm::sys
