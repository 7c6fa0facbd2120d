// The ICC profile library's summaries of v2, v4 and damaged profile files.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/Praviel_x64.h"
#include "substitutes/praviel_fixture.h"

namespace {

using namespace vlm::testing;

// What a summary of a file says, read through every summary call.
struct SummaryRead {
  // Starts at a value no test expects, so a result that was never set cannot pass for an answer.
  int32_t result = -1;
  // Empty when the library returned a null pointer, which keeps "no such description" apart from
  // an empty text.
  std::optional<std::string> v2;
  struct Entry {
    uint16_t language, country;
    std::string text;
    bool operator==(const Entry&) const = default;
  };
  std::vector<Entry> entries;
};

// Runs the whole life of a summary: create, query, release. The texts are copied into the result
// before the release, so the caller holds nothing that belongs to the library. The checks on the
// calls themselves are made here, so each test that reads a file repeats them.
SummaryRead readSummary(const std::string& path) {
  SummaryRead read;
  // A non-null start value shows that a failing create really writes null, rather than leaving the
  // pointer as it was.
  void* summary = reinterpret_cast<void*>(1);
  read.result = PravSummaryCreate(path.c_str(), &summary);
  if (read.result != 0) {
    EXPECT_EQ(summary, nullptr);
    return read;
  }
  if (const char* text = PravSummaryGetV2Desc(summary)) read.v2 = text;
  const int32_t count = PravSummaryGetV4DescNum(summary);
  for (int32_t i = 0; i < count; ++i) {
    uint16_t language = 0;
    uint16_t country = 0;
    char buffer[1024] = {};
    // Goes in as the buffer's capacity and comes back as the text's length without the terminator,
    // which the strlen check below confirms.
    uint32_t length = sizeof buffer;
    EXPECT_EQ(PravSummaryGetV4DescByIndex(summary, i, &language, &country, buffer, &length), 0);
    EXPECT_EQ(length, std::strlen(buffer));
    read.entries.push_back({language, country, buffer});
  }
  PravSummaryRelease(summary);
  return read;
}

struct Localized {
  const char* language;
  const char* country;
  std::wstring text;
};

// A profile the test makes itself with LittleCMS: version 4 with localized descriptions, or
// version 2 with an 8-bit one; no description tag at all when both are empty.
void writeForeignProfile(const std::string& path, double version,
                         const std::vector<Localized>& localized, const char* ascii) {
  // The built-in sRGB profile supplies the other tags, so only the version and the description
  // have to be set here.
  ProfilePtr profile(cmsCreate_sRGBProfile());
  ASSERT_TRUE(profile);
  cmsSetProfileVersion(profile.get(), version);
  // The 2 is only the initial capacity. LittleCMS enlarges the table when a third text is added.
  cmsMLU* mlu = cmsMLUalloc(nullptr, 2);
  for (const Localized& entry : localized) {
    ASSERT_TRUE(cmsMLUsetWide(mlu, entry.language, entry.country, entry.text.c_str()));
  }
  if (ascii) {
    ASSERT_TRUE(cmsMLUsetASCII(mlu, cmsNoLanguage, cmsNoCountry, ascii));
  }
  const bool none = localized.empty() && !ascii;
  // The built-in profile comes with a description of its own. Writing null deletes that tag,
  // whereas skipping the call would leave it in the file.
  ASSERT_TRUE(cmsWriteTag(profile.get(), cmsSigProfileDescriptionTag, none ? nullptr : mlu));
  // cmsWriteTag keeps its own duplicate, so the texts can be freed before the profile is saved.
  cmsMLUfree(mlu);
  ASSERT_TRUE(cmsSaveProfileToFile(profile.get(), path.c_str()));
}

// Packs a two-letter code as the file stores it, first letter in the high byte: "en" becomes
// 0x656E.
constexpr uint16_t code(const char letters[3]) {
  return static_cast<uint16_t>((letters[0] << 8) | letters[1]);
}

// Covers profiles from the library itself and from LittleCMS. A version 2 file answers only
// through the single description and a version 4 file only through the localized entries. A
// profile with no description is still readable: its result is 0 and both answers are empty.
TEST(PravielSummary, ReadsVersion2AndLocalizedDescriptions) {
  TempFolder folder;
  const std::vector<uint8_t> block = makeBlock(kDisplay);
  ASSERT_TRUE(createAndSave(kVersion2, "Paper \xC3\x9C 1001", block, folder.file("own-v2.icc")));
  ASSERT_TRUE(createAndSave(kVersion4, "Paper \xC3\x9C 1001", block, folder.file("own-v4.icc")));
  writeForeignProfile(
      folder.file("v4.icc"), 4.3,
      {{"de", "DE", L"Bildschirm \x00C4"}, {"en", "US", L"Monitor"}, {"ja", "JP", L"\x753B\x9762"}},
      nullptr);
  // The byte E9 is Latin-1, not valid UTF-8. The summary is expected to return it as the UTF-8
  // pair C3 A9.
  writeForeignProfile(folder.file("latin1.icc"), 2.1, {}, "Caf\xE9 sRGB");
  writeForeignProfile(folder.file("none.icc"), 4.3, {}, nullptr);

  using Entry = SummaryRead::Entry;
  const struct {
    const char* file;
    std::optional<std::string> v2;
    std::vector<Entry> entries;
  } cases[] = {
      {"own-v2.icc", "Paper \xC3\x9C 1001", {}},
      {"own-v4.icc", std::nullopt, {{code("en"), code("US"), "Paper \xC3\x9C 1001"}}},
      {"v4.icc",
       std::nullopt,
       {{code("de"), code("DE"), "Bildschirm \xC3\x84"},
        {code("en"), code("US"), "Monitor"},
        {code("ja"), code("JP"), "\xE7\x94\xBB\xE9\x9D\xA2"}}},
      {"latin1.icc", "Caf\xC3\xA9 sRGB", {}},
      {"none.icc", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const SummaryRead read = readSummary(folder.file(c.file));
    ASSERT_EQ(read.result, 0);
    EXPECT_EQ(read.v2, c.v2);
    // The comparison includes the order of the entries, which must be the order in which they were
    // added.
    EXPECT_EQ(read.entries, c.entries);
  }
}

// The raw bytes of a tag.
std::vector<uint8_t> rawTag(cmsHPROFILE profile, cmsTagSignature tag) {
  // With no buffer the call only returns the tag's size, which sizes the vector for the second
  // call.
  std::vector<uint8_t> raw(cmsReadRawTag(profile, tag, nullptr, 0));
  cmsReadRawTag(profile, tag, raw.data(), static_cast<cmsUInt32Number>(raw.size()));
  return raw;
}

// A text (code points, as wchar_t holds them here) as UTF-16 big-endian bytes, surrogate pairs
// beyond the BMP, with the terminating zero unit.
std::vector<uint8_t> utf16BigEndian(const std::wstring& text) {
  std::vector<uint8_t> bytes;
  const auto put = [&](uint32_t unit) {
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
  };
  for (const wchar_t c : text) {
    const auto code = static_cast<uint32_t>(c);
    // Code points up to FFFF are a single unit. This needs a wchar_t that holds a whole code
    // point, as on Linux.
    if (code < 0x10000) {
      put(code);
      continue;
    }
    // Worked through for 1F600: subtracting 10000 leaves F600, whose upper bits are 3D and whose
    // low ten bits are 200, so the pair is D83D DE00.
    put(0xD800 + ((code - 0x10000) >> 10));
    put(0xDC00 + ((code - 0x10000) & 0x3FF));
  }
  // The terminator makes a search for these bytes also prove that the text ends where it should,
  // not just that it begins correctly.
  put(0);
  return bytes;
}

bool holds(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& part) {
  return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
}

// Each text is written once per version and then checked two ways: by LittleCMS as an independent
// reader, and by the library's own summary. A mistake made alike in the library's writing and
// reading would therefore still show.
TEST(PravielSummary, DescriptionsBeyondAsciiSurviveInBothVersions) {
  // Written from UTF-8: the localized text and the version-2 Unicode part hold the text as
  // UTF-16, the version-2 ASCII part one '?' for each character beyond ASCII.
  const struct {
    const char* name;
    const char* utf8;
    std::wstring text;  // code points
    const char* ascii;
    // Needed only where the input is not valid UTF-8. The byte FF can never occur in UTF-8, so it
    // is stored as U+FFFD and reads back as EF BF BD instead of the original byte.
    const char* readBack;  // UTF-8; null: utf8
  } cases[] = {
      {"Latin", "Papier \xC3\x9C \xC3\xA9t\xC3\xA9", L"Papier \x00DC \x00E9t\x00E9", "Papier ? ?t?",
       nullptr},
      {"Japanese", "\xE5\x86\x99\xE7\x9C\x9F\xE7\x94\xA8\xE7\xB4\x99 1001",
       L"\x5199\x771F\x7528\x7D19 1001", "???? 1001", nullptr},
      {"emoji", "Paper \xF0\x9F\x98\x80!", L"Paper \x1F600!", "Paper ?!", nullptr},
      {"mixed", "Papier \xC3\x9C \xE6\x97\xA5\xE6\x9C\xAC", L"Papier \x00DC \x65E5\x672C",
       "Papier ? ??", nullptr},
      {"malformed byte", "Paper \xFF", L"Paper \xFFFD", "Paper ?", "Paper \xEF\xBF\xBD"},
      {"plain", "Paper 1001", L"Paper 1001", "Paper 1001", nullptr},
  };
  TempFolder folder;
  const std::vector<uint8_t> block = makeBlock(kDisplay);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string v2 = folder.file("v2.icc");
    const std::string v4 = folder.file("v4.icc");
    // Both files are overwritten in every round, so a failed save has to end the test. Otherwise
    // the checks could run on the previous case's profile.
    ASSERT_TRUE(createAndSave(kVersion2, c.utf8, block, v2));
    ASSERT_TRUE(createAndSave(kVersion4, c.utf8, block, v4));
    const std::string readBack = c.readBack ? c.readBack : c.utf8;

    ProfilePtr profile4(cmsOpenProfileFromFile(v4.c_str(), "r"));
    ASSERT_TRUE(profile4);
    wchar_t wide[256] = {};
    // LittleCMS takes the size of the wide buffer in bytes, not in characters.
    cmsGetProfileInfo(profile4.get(), cmsInfoDescription, "en", "US", wide, sizeof wide);
    // LittleCMS joins a surrogate pair into one character but may leave a stray unit after the
    // text, so only the text's own length is compared.
    EXPECT_EQ(std::wstring(wide).substr(0, c.text.size()), c.text);
    const SummaryRead localized = readSummary(v4);
    ASSERT_EQ(localized.entries.size(), 1u);
    EXPECT_EQ(localized.entries[0].text, readBack);

    ProfilePtr profile2(cmsOpenProfileFromFile(v2.c_str(), "r"));
    ASSERT_TRUE(profile2);
    // Raw bytes first: once LittleCMS has read a tag it hands out its own re-serialisation.
    EXPECT_TRUE(holds(rawTag(profile2.get(), cmsSigProfileDescriptionTag), utf16BigEndian(c.text)))
        << "the Unicode part holds the UTF-16 text";
    EXPECT_EQ(rawType(profile2.get(), cmsSigProfileDescriptionTag), cmsSigTextDescriptionType);
    const std::string ascii = asciiText(profile2.get(), cmsSigProfileDescriptionTag);
    EXPECT_EQ(ascii, c.ascii);
    // LittleCMS's wide reader answers the version-2 ASCII part: 7-bit, no byte made wide.
    std::fill(std::begin(wide), std::end(wide), L'\0');
    cmsGetProfileInfo(profile2.get(), cmsInfoDescription, "en", "US", wide, sizeof wide);
    // Widening byte by byte is valid because the expected ASCII text has no byte above 7F.
    EXPECT_EQ(std::wstring(wide), std::wstring(ascii.begin(), ascii.end()));
    // The reader prefers the Unicode part.
    EXPECT_EQ(readSummary(v2).v2, readBack);
  }
}

// Pins down the copy call's contract. 0 means copied, 1 a bad index or buffer, and 2 a buffer that
// is too small. Null pointers for the other arguments are only required to give something other
// than 0.
TEST(PravielSummary, LocalizedEntryCopyChecksItsArguments) {
  TempFolder folder;
  writeForeignProfile(folder.file("v4.icc"), 4.3, {{"en", "US", L"Monitor"}}, nullptr);
  void* summary = nullptr;
  ASSERT_EQ(PravSummaryCreate(folder.file("v4.icc").c_str(), &summary), 0);
  uint16_t language = 0;
  uint16_t country = 0;
  char buffer[1024];
  const struct {
    const char* name;
    int32_t index;
    char* buffer;
    uint32_t length;
    int32_t expected;
    // "Monitor" has 7 letters and needs 8 bytes with its terminator. Success reports 7, the text
    // alone, while a short buffer reports 8, the capacity to retry with. The other errors leave
    // the caller's 1024 as it was.
    uint32_t lengthAfter;
  } cases[] = {
      {"exact fit", 0, buffer, 8, 0, 7},
      {"one byte short", 0, buffer, 7, 2, 8},
      {"no room", 0, buffer, 0, 2, 8},
      {"index past the end", 1, buffer, 1024, 1, 1024},
      {"negative index", -1, buffer, 1024, 1, 1024},
      {"null buffer", 0, nullptr, 1024, 1, 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Refilled for each case, because the exact fit leaves its text behind and would hide a later
    // case that wrongly copies something.
    std::memset(buffer, 'z', sizeof buffer);
    uint32_t length = c.length;
    EXPECT_EQ(PravSummaryGetV4DescByIndex(summary, c.index, &language, &country, c.buffer, &length),
              c.expected);
    EXPECT_EQ(length, c.lengthAfter);
    if (c.expected == 0) {
      EXPECT_STREQ(buffer, "Monitor");
    } else {
      // The first byte is enough to rule out a truncated copy, which would have put an 'M' there.
      EXPECT_EQ(buffer[0], 'z') << "nothing copied";
    }
  }
  // Set afresh, since the loop's own variable is gone. The three calls below each leave out one
  // pointer: the language, the length and the summary.
  uint32_t length = 1024;
  EXPECT_NE(PravSummaryGetV4DescByIndex(summary, 0, nullptr, &country, buffer, &length), 0);
  EXPECT_NE(PravSummaryGetV4DescByIndex(summary, 0, &language, &country, buffer, nullptr), 0);
  EXPECT_NE(PravSummaryGetV4DescByIndex(nullptr, 0, &language, &country, buffer, &length), 0);
  PravSummaryRelease(summary);

  // With a null summary the queries give the same answers as for a file without descriptions, and
  // releasing it does nothing. Callers can therefore clean up after a failed create without a
  // check.
  EXPECT_EQ(PravSummaryGetV2Desc(nullptr), nullptr);
  EXPECT_EQ(PravSummaryGetV4DescNum(nullptr), 0);
  PravSummaryRelease(nullptr);
  EXPECT_NE(PravSummaryCreate(folder.file("v4.icc").c_str(), nullptr), 0);
  // The output must be cleared even when the path is the bad argument, so the pointer again starts
  // as non-null.
  summary = reinterpret_cast<void*>(1);
  EXPECT_NE(PravSummaryCreate(nullptr, &summary), 0);
  EXPECT_EQ(summary, nullptr);
}

// Reads four bytes without a range check, so `at + 3` must lie inside the vector. Each byte is
// widened to unsigned before its shift, because shifting a large byte by 24 as an int could reach
// the sign bit.
uint32_t bigEndianAt(const std::vector<uint8_t>& bytes, size_t at) {
  return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) |
         (uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
}

void putBigEndian(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (size_t i = 0; i < 4; ++i)
    bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// The tag directory entry of the description: 12 bytes (signature, offset, size) from 132.
size_t descriptionEntry(const std::vector<uint8_t>& bytes) {
  // The 128-byte header is followed by the tag count, and the first directory entry comes right
  // after it. The loop relies on this count, so it is meant for intact files, before any damage is
  // applied.
  const uint32_t count = bigEndianAt(bytes, 128);
  for (uint32_t i = 0; i < count; ++i) {
    // The returned position is that of the entry, not of the tag's data. Callers add 4 for the
    // data's offset and 8 for its size.
    if (bigEndianAt(bytes, 132 + 12 * i) == cmsSigProfileDescriptionTag) return 132 + 12 * i;
  }
  // Marks the test as failed but still returns the first entry's position, so the caller has a
  // usable index.
  ADD_FAILURE() << "no description tag";
  return 132;
}

// Each case damages its own copy of one good version 2 profile. A file whose structure cannot be
// read gives 2. A description that lies wholly or partly beyond the end of the file gives 0 with
// no text, while one that is present but malformed gives 2.
TEST(PravielSummary, DamagedFilesHaveADefinedAnswer) {
  TempFolder folder;
  const std::string good = folder.file("good.icc");
  ASSERT_TRUE(createAndSave(kVersion2, "Paper 1001", makeBlock(kDisplay), good));
  const std::vector<uint8_t> intact = readBytes(good);
  // Makes sure that the fixed cuts, up to 132 bytes, really shorten the file. Resizing to a larger
  // size would append zeros instead.
  ASSERT_GT(intact.size(), 400u);
  const size_t entry = descriptionEntry(intact);
  // The position of the tag's data in the file. Its first 12 bytes are the type, four reserved
  // bytes and the ASCII length, so offset 8 patches that length and offset 0 the type.
  const uint32_t descriptionAt = bigEndianAt(intact, entry + 4);

  using Damage = std::function<std::vector<uint8_t>(std::vector<uint8_t>)>;
  const auto cut = [](size_t size) -> Damage {
    // Captures by value, because the returned function is called long after `cut` has ended. The
    // bytes also arrive as a copy, which leaves `intact` unchanged for the next case.
    return [=](std::vector<uint8_t> bytes) {
      bytes.resize(size);
      return bytes;
    };
  };
  const auto patch = [](size_t at, uint32_t value) -> Damage {
    return [=](std::vector<uint8_t> bytes) {
      putBigEndian(bytes, at, value);
      return bytes;
    };
  };
  // The Unicode patches depend on the text "Paper 1001": 10 letters and a terminator are the 11
  // bytes, which puts the count at offset 27 of the tag. Another text needs another offset. With
  // that count set to zero or far too large, the summary falls back to the ASCII part, so the text
  // survives.
  const struct {
    const char* name;
    Damage damage;
    int32_t result;
    std::optional<std::string> v2;
  } cases[] = {
      {"intact", [](std::vector<uint8_t> b) { return b; }, 0, "Paper 1001"},
      {"empty", cut(0), 2, std::nullopt},
      {"half a header", cut(64), 2, std::nullopt},
      {"header without tag directory", cut(132), 2, std::nullopt},
      {"cut inside the description", cut(descriptionAt + 20), 0, std::nullopt},
      {"random bytes",
       [](std::vector<uint8_t> b) {
         // The fixed seed gives the same bytes in every run, so a failure can be repeated.
         std::mt19937 random(7);
         for (uint8_t& byte : b)
           byte = static_cast<uint8_t>(random());
         return b;
       },
       2, std::nullopt},
      {"text file",
       [](std::vector<uint8_t>) {
         const std::string text = "This is not a colour profile.\n";
         return std::vector<uint8_t>(text.begin(), text.end());
       },
       2, std::nullopt},
      {"huge size in the header", patch(0, 0xFFFFFFFF), 0, "Paper 1001"},
      {"huge tag count", patch(128, 0xFFFFFFFF), 2, std::nullopt},
      {"description beyond the end", patch(entry + 4, 0x7FFFFFF0), 0, std::nullopt},
      {"description of 2 bytes", patch(entry + 8, 2), 2, std::nullopt},
      {"description of a foreign type", patch(descriptionAt, 0x58595A20 /* 'XYZ ' */), 2,
       std::nullopt},
      {"description text longer than its tag", patch(descriptionAt + 8, 0x00FFFFFF), 2,
       std::nullopt},
      // Any 32-bit type signature may stand in a file; one with its top bit set is no known
      // type (and no value of LittleCMS's enum).
      {"description type with its top bit set", patch(descriptionAt, 0xE4657363), 2, std::nullopt},
      {"description type of all ones", patch(descriptionAt, 0xFFFFFFFF), 2, std::nullopt},
      // The Unicode part's count follows the 11 ASCII bytes and the language code.
      {"Unicode part longer than its tag", patch(descriptionAt + 12 + 11 + 4, 0xFFFFFFFF), 0,
       "Paper 1001"},
      {"Unicode part empty", patch(descriptionAt + 12 + 11 + 4, 0), 0, "Paper 1001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.file("damaged.icc");
    writeBytes(path, c.damage(intact));
    const SummaryRead read = readSummary(path);
    EXPECT_EQ(read.result, c.result);
    EXPECT_EQ(read.v2, c.v2);
    // The source is a version 2 profile, so no damage may make localized entries appear.
    EXPECT_TRUE(read.entries.empty());
  }

  // Paths that exist but are not regular files, and one that does not exist, get the same answer
  // as an unreadable profile.
  fs::create_directory(folder.file("folder.icc"));
  EXPECT_EQ(readSummary(folder.file("folder.icc")).result, 2);
  EXPECT_EQ(readSummary(folder.file("missing.icc")).result, 2);
  // Nothing ever opens the pipe for writing, so an ordinary blocking open for reading would hang
  // the test here.
  ASSERT_EQ(mkfifo(folder.file("pipe.icc").c_str(), 0600), 0);
  EXPECT_EQ(readSummary(folder.file("pipe.icc")).result, 2) << "a pipe is never waited on";
}

// The version 4 counterpart: a count, size, length or offset that contradicts the tag makes the
// whole summary fail with 2, rather than giving an empty list with 0.
TEST(PravielSummary, DamagedLocalizedDescriptionsAreUnreadable) {
  TempFolder folder;
  const std::string good = folder.file("good.icc");
  ASSERT_TRUE(createAndSave(kVersion4, "Paper 1001", makeBlock(kDisplay), good));
  const std::vector<uint8_t> intact = readBytes(good);
  // Offsets from here: 8 for the record count, 12 for the record size, 16 for the two codes, 20
  // for the text length and 24 for the text offset.
  const uint32_t descriptionAt = bigEndianAt(intact, descriptionEntry(intact) + 4);
  // After 'mluc' and its reserved bytes: record count, record size, then the one record's
  // codes, text length and offset.
  const struct {
    const char* name;
    // 0 stands for "change nothing". It cannot clash with a real target, since all of those lie in
    // the description's data, well past the file's header.
    size_t at;
    uint32_t value;
    int32_t result;
    size_t entries;
  } cases[] = {
      {"intact", 0, 0, 0, 1},
      {"record count beyond the tag", descriptionAt + 8, 0x10000000, 2, 0},
      {"record size of 0", descriptionAt + 12, 0, 2, 0},
      {"text length beyond the tag", descriptionAt + 20, 0x7FFFFFFF, 2, 0},
      {"text offset beyond the tag", descriptionAt + 24, 0xFFFFFFF0, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so the patches do not add up.
    std::vector<uint8_t> bytes = intact;
    if (c.at != 0) putBigEndian(bytes, c.at, c.value);
    const std::string path = folder.file("damaged.icc");
    writeBytes(path, bytes);
    const SummaryRead read = readSummary(path);
    EXPECT_EQ(read.result, c.result);
    // readSummary returns before it reads entries when the create fails, so a result of 2 always
    // goes with a count of 0.
    EXPECT_EQ(read.entries.size(), c.entries);
  }
}

}  // namespace
