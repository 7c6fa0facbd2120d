// Tests of the registry file: reading values through both views with Windows' result codes,
// sub-key order, broken lines and non-text files, and changes written back whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/system.h"
#include "support/temp_root.h"

namespace vlm::sys {
namespace {

namespace fs = std::filesystem;

// Replaces the whole file, since opening the stream truncates it. Binary mode keeps "\r\n" and
// zero bytes as given. Each test sets up its TempDataRoot before the first call.
void writeRegistry(const std::string& text) {
  std::ofstream(registryFile(), std::ios::binary) << text;
}

// The result of the read is not checked here; a failed read shows up as a text that differs from
// the expected one.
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
  // Returns before data is touched, so a caller's empty string stays empty when the key is not
  // there.
  if (opened != kErrorSuccess) return opened;
  return regQueryValue(handle, name, bufferSize, data);
}

// Collects names from index 0 up to the first code that is not success. The list alone does not
// tell why it ended: endCode separates the true end from a name too long for the buffer. If the
// key does not open, the list is empty and endCode keeps its value.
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

// Good and bad lines are mixed on purpose: a value before any key, a text without its closing
// quote, an unknown type, a line without meaning, a section without its bracket and an unknown
// root. "Later" stands after the bad lines of its section to show that reading goes on past them,
// and "Blob" runs over two lines.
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
  // The view chooses the section: one and the same key gives "1.2.3" through Bits64 and "32-bit
  // 1.0" through Bits32, which looks below WOW6432Node. Keys and names match in either case of
  // letters. A dword comes back as its four bytes, lowest first, so 0000002a is 2a 00 00 00. A key
  // with a trailing backslash is not found.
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
    // Checked for the failing cases too: no partial text may be handed over along with an error
    // code.
    EXPECT_EQ(data, c.data);
  }
}

TEST(Registry, TextsThatDoNotFitTheBufferAreMoreData) {
  testing::TempDataRoot root;
  // The buffer of 260 must also hold the terminating zero: 259 letters fill it exactly, 260 would
  // need 261.
  writeRegistry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n\"Fits\"=\"" + std::string(259, 'x') +
                "\"\n\"TooLong\"=\"" + std::string(260, 'x') + "\"\n");
  std::string data;
  EXPECT_EQ(query("SOFTWARE\\A", "Fits", RegistryView::Bits64, data), kErrorSuccess);
  EXPECT_EQ(data.size(), 259u);
  EXPECT_EQ(query("SOFTWARE\\A", "TooLong", RegistryView::Bits64, data), kErrorMoreData);
}

TEST(Registry, SubKeysInWindowsOrderWithKeysOnTheWay) {
  testing::TempDataRoot root;
  // Sorted, the keys are Alpha, beta, the 260 letters n, zeta and _under, at index 0 to 4. "Alpha"
  // and "ALPHA" are one key.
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
  // A buffer of 300 gets past the long name at index 2. Index 3 is then zeta, and 5 is the first
  // one past the end.
  EXPECT_EQ(regEnumKey(handle, 3, 300, name), kErrorSuccess);
  EXPECT_EQ(name, "zeta");
  EXPECT_EQ(regEnumKey(handle, 5, 300, name), kErrorNoMoreItems);
  EXPECT_EQ(subKeys("SOFTWARE\\U\\alpha", RegistryView::Bits64),
            (std::vector<std::string>{"Deep", "Other"}));
}

// UTF-16LE with its byte-order mark, as `reg export` writes on Windows.
std::string utf16(const std::string& ascii) {
  std::string bytes = "\xFF\xFE";
  // The low byte goes first and the high byte is zero for each character, which is right for ASCII
  // only.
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
  // An unknown root is refused even with an empty path, which opens a known one.
  EXPECT_EQ(regOpenKey("HKEY_NOWHERE", "", RegistryView::Bits64, handle), kErrorFileNotFound);

  std::string binary;
  // The low byte of 7919 is 239, an odd number, so each run of 256 steps gives every byte value
  // once. The data is the same on each run of the test and includes zero bytes and quotation
  // marks.
  for (int i = 0; i < 4096; ++i)
    binary += static_cast<char>((i * 7919) & 0xFF);
  const std::vector<std::string> files = {
      binary,
      std::string("[HKEY_LOCAL_MACHINE\\SOFTWARE\\N]\n\"A\"=\"x\0y\"\n", 36),
      utf16("[HKLM\\SOFTWARE\\W]\n\"A\"=\"x\"\n"),
  };
  // The UTF-16 file must stay the last one: the query after the loop reads what the final pass
  // left on disk.
  for (const std::string& file : files) {
    writeRegistry(file);
    std::string data;
    EXPECT_EQ(query("SOFTWARE\\N", "A", RegistryView::Bits64, data), kErrorFileNotFound);
  }
  // The UTF-16 file is read as text.
  std::string data;
  // The file spells the root HKLM while the query opens HKEY_LOCAL_MACHINE; both name the same
  // root.
  EXPECT_EQ(query("SOFTWARE\\W", "A", RegistryView::Bits64, data), kErrorSuccess);
  EXPECT_EQ(data, "x");
}

// A change reads the file into a tree and writes the whole tree back. What the tree does not hold
// is gone afterwards, here the comment and the broken line, while keys that were only on the way
// to others get sections of their own.
TEST(Registry, ChangesAreWrittenBackWholeInTreeOrder) {
  testing::TempDataRoot root;
  writeRegistry("; a comment\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Keep]\n\"K\"=\"v\"\nbroken line\n");
  // The name inside the value stays empty; the call below passes the name separately, by pointer.
  RegistryValue text{"", RegistryType::String, "C:\\Program Files\\\"x\""};
  const std::string name = "InstallPath";
  // Set through the 32-bit view, so the key lands below SOFTWARE\WOW6432Node, as the expected file
  // shows.
  ASSERT_EQ(
      regSetValue("HKLM\\SOFTWARE\\CANON\\Print Studio Pro", RegistryView::Bits32, &name, text),
      kErrorSuccess);
  // Four bytes, lowest first: 10 00 00 00 is sixteen and is written as dword:00000010.
  RegistryValue number{"", RegistryType::Dword, std::string("\x10\0\0\0", 4)};
  const std::string count = "Count";
  ASSERT_EQ(regSetValue("HKLM\\SOFTWARE\\Keep", RegistryView::Bits64, &count, number),
            kErrorSuccess);
  // A parent comes before its sub-keys, and Keep before WOW6432Node. Values keep the order in
  // which they came: "K" was in the file, "Count" was added after it. In the text each backslash
  // and each quotation mark gets a backslash in front.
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
  // The export names keys by their place in the tree, so WOW6432Node appears although the caller
  // did not write it. It starts at the key asked for, without sections for the parents.
  ASSERT_TRUE(regExport("HKLM\\SOFTWARE\\CANON", RegistryView::Bits32, exported));
  EXPECT_EQ(exported,
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\CANON]\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\CANON\\Print Studio Pro]\n"
            "\"InstallPath\"=\"C:\\\\Program Files\\\\\\\"x\\\"\"\n\n");
  // The 64-bit view has no SOFTWARE\CANON, as the key was made through the other view.
  EXPECT_FALSE(regExport("HKLM\\SOFTWARE\\CANON", RegistryView::Bits64, exported));

  // With a name only that value goes; with a null name the key goes together with everything below
  // it. Deleting the same thing twice reports that it is not found.
  EXPECT_EQ(regDelete("HKLM\\SOFTWARE\\Keep", RegistryView::Bits64, &count), kErrorSuccess);
  EXPECT_EQ(regDelete("HKLM\\SOFTWARE\\Keep", RegistryView::Bits64, &count), kErrorFileNotFound);
  EXPECT_EQ(regDelete("HKLM\\SOFTWARE\\CANON", RegistryView::Bits32, nullptr), kErrorSuccess);
  EXPECT_EQ(regDelete("HKLM\\SOFTWARE\\CANON", RegistryView::Bits32, nullptr), kErrorFileNotFound);
  // Print Studio Pro went with CANON, but WOW6432Node stays although it is now empty: a delete
  // does not tidy up the parents.
  EXPECT_EQ(readRegistry(),
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Keep]\n\"K\"=\"v\"\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node]\n\n");
  // A change under an unknown root is an invalid parameter, whereas opening such a root reports
  // not found.
  EXPECT_EQ(regSetValue("NOWHERE\\Key", RegistryView::Bits64, &name, text), kErrorInvalidParameter);
}

TEST(Registry, AFileThatCannotBeReplacedIsAWriteFault) {
  testing::TempDataRoot root;
  // A folder at this path must not count as an unreadable registry, which would give
  // kErrorBadDatabase; the failure has to come from the write.
  fs::create_directories(registryFile());  // a folder where the file belongs
  const std::string name = "A";
  EXPECT_EQ(regSetValue("HKLM\\SOFTWARE\\X", RegistryView::Bits64, &name, RegistryValue{}),
            kErrorWriteFault);
  EXPECT_TRUE(fs::is_directory(registryFile()));
}

// The data bytes of a text as `reg export` writes them: UTF-16LE code units, each "xx,yy".
std::string hexUnits(const std::vector<uint16_t>& units) {
  // The low byte goes first: 0x20AC becomes "ac,20". No comma follows the last unit, so callers
  // add one when they append more bytes.
  std::string text;
  for (const uint16_t unit : units) {
    // Room enough: a unit gives five characters and the terminating zero.
    char pair[8];
    std::snprintf(pair, sizeof pair, "%02x,%02x", unit & 0xFF, unit >> 8);
    text += (text.empty() ? "" : ",") + std::string(pair);
  }
  return text;
}

// One unit for each character and no terminating zero; callers add it where the stored value
// should have one. Meant for ASCII, since a negative char would widen to a wrong unit.
std::vector<uint16_t> asciiUnits(const std::string& text) {
  return std::vector<uint16_t>(text.begin(), text.end());
}

TEST(Registry, TextsStoredAsHexAreHandedOverAsTheAFunctionsDo) {
  testing::TempDataRoot root;
  std::vector<uint16_t> photoshop = asciiUnits("Adobe Photoshop 2023");
  photoshop.push_back(0);
  std::vector<uint16_t> multi = asciiUnits("one");
  // Two texts, each with its zero, and one more zero to end the list: nine units, which read back
  // as nine bytes because a list keeps its zeros.
  multi.insert(multi.end(), {0, 't', 'w', 'o', 0, 0});
  // The limit counts converted bytes, not stored ones: 259 letters and a zero take 520 bytes in
  // the file but 260 once converted, which just fits.
  std::vector<uint16_t> long259 = asciiUnits(std::string(259, 'x'));
  long259.push_back(0);
  std::vector<uint16_t> long260 = asciiUnits(std::string(260, 'x'));
  long260.push_back(0);
  // Cut below after 12 characters, "25,00,53,00,", so the line breaks between two bytes. The
  // variable must come back by name, not expanded.
  const std::string wrapped = hexUnits(asciiUnits("%SystemRoot%\\x"));
  struct Case {
    const char* name;
    std::string data;  // after '='
    int32_t code;
    // UTF-16 comes back as UTF-8, and a single text loses its terminating zero if it had one. The
    // pair d83d, de00 becomes one character of four bytes, while half a pair becomes '?'. Three
    // bytes cannot form whole units, so "OddBytes" reads as if it were absent; raw hex(3) data
    // comes back byte for byte.
    std::string read;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"Expand",    "hex(2):" + hexUnits(photoshop), kErrorSuccess, "Adobe Photoshop 2023"},
      {"Text",      "hex(1):" + hexUnits({'a', 'b', 0}), kErrorSuccess, "ab"},
      {"NoNul",     "hex(2):" + hexUnits({'a', 'b'}), kErrorSuccess, "ab"},
      {"Multi",     "hex(7):" + hexUnits(multi), kErrorSuccess, std::string("one\0two\0\0", 9)},
      {"EmptyList", "hex(7):" + hexUnits({0}), kErrorSuccess, std::string(1, '\0')},
      {"Accents",   "hex(2):" + hexUnits({0xE9, 0x20AC, 0}), kErrorSuccess, "\xC3\xA9\xE2\x82\xAC"},
      {"Astral",    "hex(2):" + hexUnits({0xD83D, 0xDE00, 0}), kErrorSuccess, "\xF0\x9F\x98\x80"},
      {"Lone",      "hex(2):" + hexUnits({'a', 0xDC00, 'b', 0}), kErrorSuccess, "a?b"},
      {"Fits",      "hex(2):" + hexUnits(long259), kErrorSuccess, std::string(259, 'x')},
      {"TooLong",   "hex(2):" + hexUnits(long260), kErrorMoreData, ""},
      {"Wrapped",   "hex(2):" + wrapped.substr(0, 12) + "\\\r\n  " + wrapped.substr(12) + ",00,00",
                    kErrorSuccess, "%SystemRoot%\\x"},
      {"OddBytes",  "hex(2):41,00,42", kErrorFileNotFound, ""},
      {"Raw",       "hex(3):41,00", kErrorSuccess, std::string("A\0", 2)},
  };
  // clang-format on
  std::string file =
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\H]\r\n";
  // All cases share one file, so the bad "OddBytes" line must not disturb the "Raw" line after it.
  for (const Case& c : cases)
    file += "\"" + std::string(c.name) + "\"=" + c.data + "\r\n";
  writeRegistry(file);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string data;
    EXPECT_EQ(query("SOFTWARE\\H", c.name, RegistryView::Bits64, data), c.code);
    EXPECT_EQ(data, c.read);
  }
  // The old format keeps texts in hex as ANSI bytes.
  writeRegistry(
      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\H]\r\n"
      "\"Expand\"=hex(2):25,41,25,00\r\n\"Multi\"=hex(7):61,00,62,00,00\r\n");
  // One byte is one character here: 25,41,25,00 is "%A%" and its zero. Taken as UTF-16 it would be
  // two quite different units, and the five bytes of "Multi" would not even divide into units.
  std::string data;
  EXPECT_EQ(query("SOFTWARE\\H", "Expand", RegistryView::Bits64, data), kErrorSuccess);
  EXPECT_EQ(data, "%A%");
  EXPECT_EQ(query("SOFTWARE\\H", "Multi", RegistryView::Bits64, data), kErrorSuccess);
  EXPECT_EQ(data, std::string("a\0b\0\0", 5));
}

TEST(Registry, TextsAreWrittenAsRegExportWritesThem) {
  testing::TempDataRoot root;
  struct Case {
    const char* name;
    RegistryType type;
    std::string data;
    // "Long" shows the wrapping: its name and type take 14 characters and each byte three, so 21
    // bytes and the backslash make 78, and one more byte would make 81. The next line has its
    // indent of two and 25 bytes, 78 again. The last four of the 50 bytes follow. "Lines" goes out
    // as hex(1), because a quoted text cannot run over a line end.
    std::string line;
    std::string back = "";  // what reads back, when not data
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"Expand", RegistryType::ExpandString, "%A%\xC3\xA9", "\"Expand\"=hex(2):25,00,41,00,25,00,e9,00,00,00"},
      {"Astral", RegistryType::ExpandString, "\xF0\x9F\x98\x80", "\"Astral\"=hex(2):3d,d8,00,de,00,00"},
      // Bytes that are no UTF-8 become U+FFFD, as MultiByteToWideChar makes them.
      {"Invalid", RegistryType::ExpandString, "a\xFF\xC3", "\"Invalid\"=hex(2):61,00,fd,ff,fd,ff,00,00",
       "a\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"Multi", RegistryType::MultiString, std::string("a\0b\0\0", 5), "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00"},
      {"Lines", RegistryType::String, "a\nb", "\"Lines\"=hex(1):61,00,0a,00,62,00,00,00"},
      // 80 columns at most, continuations indented by two: 21 bytes, 25, then the rest.
      {"Long", RegistryType::ExpandString, std::string(24, 'z'),
       "\"Long\"=hex(2):" + hexUnits(asciiUnits(std::string(10, 'z'))) + ",7a,\\\n  00," +
       hexUnits(asciiUnits(std::string(12, 'z'))) + ",\\\n  7a,00,00,00"},
  };
  // clang-format on
  std::string expected =
      "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\W]\n";
  // Every call reads the file and writes it again, so the lines of earlier cases also prove that
  // they survive being read back. The expected text relies on values staying in the order they
  // were set.
  for (const Case& c : cases) {
    const std::string name = c.name;
    ASSERT_EQ(regSetValue("HKLM\\SOFTWARE\\W", RegistryView::Bits64, &name, {"", c.type, c.data}),
              kErrorSuccess);
    expected += c.line + "\n";
  }
  EXPECT_EQ(readRegistry(), expected + "\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string data;
    EXPECT_EQ(query("SOFTWARE\\W", c.name, RegistryView::Bits64, data), kErrorSuccess);
    EXPECT_EQ(data, c.back.empty() ? c.data : c.back) << "read back as written";
  }
}

// These characters sort before the backslash. In a plain sorted list of paths "Print Studio Pro 2"
// would stand between "Print Studio Pro" and "Print Studio Pro\Settings", so a search that looked
// only at the next entry would meet the sibling and take the key for missing.
TEST(Registry, AKeyWithOnlySubKeysExistsWhateverItsSiblingsAreNamed) {
  testing::TempDataRoot root;
  // Every character below '\' that may follow the name in a sibling's: blank, digits, '!', ...
  for (const std::string sibling :
       {"Pro2", "Pro 2", "Pro!", "Pro.old", "Pro-x", "Pro[1]", "PRO1"}) {
    SCOPED_TRACE(sibling);
    writeRegistry(
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\CANON\\Print Studio Pro\\Settings]\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\CANON\\Print Studio " +
        sibling + "]\n");
    RegistryKeyHandle handle;
    EXPECT_EQ(regOpenKey("HKLM", "SOFTWARE\\CANON\\Print Studio Pro", RegistryView::Bits64, handle),
              kErrorSuccess);
    // The sibling must not show up among the sub-keys either, though its path starts with the same
    // letters.
    EXPECT_EQ(subKeys("SOFTWARE\\CANON\\Print Studio Pro", RegistryView::Bits64),
              std::vector<std::string>{"Settings"});
    EXPECT_EQ(regOpenKey("HKLM", "SOFTWARE\\CANON\\Print Studio P", RegistryView::Bits64, handle),
              kErrorFileNotFound)
        << "a name that only starts another";
  }
}

// A file past the read limit without writing its bytes: the rest is a hole.
void growPastReadLimit() {
  // One byte past the limit is enough. The text already in the file stays at its start, which the
  // test below compares.
  fs::resize_file(registryFile(), kDefaultReadLimit + 1);
}

// A change writes the whole registry back from what was read. Going on after a failed read would
// therefore replace the file with the new key alone and lose all the others, so each kind of
// change has to stop with an error first.
TEST(Registry, AChangeIsRefusedWhenTheFileCannotBeRead) {
  testing::TempDataRoot root;
  const std::string keep = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KeepMe]\n\"A\"=\"b\"\n";
  const std::string name = "X";
  const RegistryValue value{"", RegistryType::String, "1"};
  struct Change {
    const char* what;
    // A plain function pointer, so the case functions may not capture anything; what they need
    // comes in as arguments or is made inside.
    int32_t (*run)(const std::string& name, const RegistryValue& value);
  };
  const std::vector<Change> changes = {
      {"set",
       [](const std::string& n, const RegistryValue& v) {
         return regSetValue("HKLM\\SOFTWARE\\NewKey", RegistryView::Bits64, &n, v);
       }},
      {"create",
       [](const std::string&, const RegistryValue& v) {
         // A null name creates only the key; the value passed along plays no part.
         return regSetValue("HKLM\\SOFTWARE\\NewKey", RegistryView::Bits64, nullptr, v);
       }},
      {"delete value",
       [](const std::string&, const RegistryValue&) {
         // This case needs a name of its own: the file holds "A", while the shared name is "X".
         const std::string a = "A";
         return regDelete("HKLM\\SOFTWARE\\KeepMe", RegistryView::Bits64, &a);
       }},
      {"delete key",
       [](const std::string&, const RegistryValue&) {
         return regDelete("HKLM\\SOFTWARE\\KeepMe", RegistryView::Bits64, nullptr);
       }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    // Written anew in each pass, which also cuts the file grown in the last pass back to the short
    // text.
    writeRegistry(keep);
    growPastReadLimit();
    EXPECT_EQ(change.run(name, value), kErrorBadDatabase);
    EXPECT_EQ(fs::file_size(registryFile()), kDefaultReadLimit + 1) << "left as it was";
    // Read directly and only as far as the text goes, since the file is now larger than the
    // default read limit.
    std::ifstream in(registryFile(), std::ios::binary);
    std::string start(keep.size(), '\0');
    in.read(start.data(), static_cast<std::streamsize>(start.size()));
    EXPECT_EQ(start, keep);
  }
  // An unreadable file is refused too; an absent one is an empty registry.
  writeRegistry(keep);
  fs::permissions(registryFile(), fs::perms::none);
  std::string probe;
  if (!readFile(registryFile(), probe)) {  // not when run with the right to read anything
    EXPECT_EQ(changes[0].run(name, value), kErrorBadDatabase);
  }
  // Works in spite of the missing permissions, because removing a file needs rights on its folder,
  // not on the file.
  fs::remove(registryFile());
  // The first entry must stay the one that sets a value: on an empty registry a delete would find
  // nothing and could not succeed.
  EXPECT_EQ(changes[0].run(name, value), kErrorSuccess);
}

}  // namespace
}  // namespace vlm::sys
