// The ICC profile library: display profiles built from a synthetic monitor data block and read
// back with LittleCMS, the save codes, and the summaries of v2, v4 and damaged profile files.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/Praviel_x64.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kVersion2 = 0x02020000;
constexpr uint32_t kVersion4 = 0x04030000;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "praviel-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The monitor's profile data block, laid out as the monitor hands it out.
struct DisplayValues {
  double primaries[8];  // rx ry gx gy bx by wx wy
  double luminance;
  double blackLuminance;
  double gammas[3];  // one per channel, so a swapped channel shows
};

const DisplayValues kDisplay = {
    {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.31271, 0.32902}, 160.0, 0.25, {2.2, 1.8, 2.4}};

uint16_t curveValue(double gamma, size_t input) {
  return static_cast<uint16_t>(std::lround(65535.0 * std::pow(input / 1023.0, gamma)));
}

void putLittle(std::vector<uint8_t>& block, size_t at, uint64_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i)
    block[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

void putDouble(std::vector<uint8_t>& block, size_t at, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  putLittle(block, at, bits, 8);
}

std::vector<uint8_t> makeBlock(const DisplayValues& values) {
  std::vector<uint8_t> block(6896, 0);
  std::memcpy(block.data(), "VMPD", 4);
  putLittle(block, 4, 1, 4);
  putLittle(block, 8, 1024, 4);
  for (int i = 0; i < 8; ++i)
    putDouble(block, 16 + 8 * i, values.primaries[i]);
  putDouble(block, 80, values.luminance);
  putDouble(block, 88, values.blackLuminance);
  for (size_t channel = 0; channel < 3; ++channel) {
    for (size_t i = 0; i < 1024; ++i) {
      putLittle(block, 752 + 2 * (channel * 1024 + i), curveValue(values.gammas[channel], i), 2);
    }
  }
  return block;
}

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;

cmsTagTypeSignature rawType(cmsHPROFILE profile, cmsTagSignature tag) {
  uint8_t head[4] = {};
  if (cmsReadRawTag(profile, tag, head, 4) != 4) return static_cast<cmsTagTypeSignature>(0);
  return static_cast<cmsTagTypeSignature>((uint32_t{head[0]} << 24) | (uint32_t{head[1]} << 16) |
                                          (uint32_t{head[2]} << 8) | head[3]);
}

std::string asciiText(cmsHPROFILE profile, cmsTagSignature tag) {
  const auto* mlu = static_cast<const cmsMLU*>(cmsReadTag(profile, tag));
  if (!mlu) return "<missing>";
  char text[256] = {};
  cmsMLUgetASCII(mlu, cmsNoLanguage, cmsNoCountry, text, sizeof text);
  return text;
}

std::wstring wideText(cmsHPROFILE profile, cmsTagSignature tag, const char* language,
                      const char* country) {
  const auto* mlu = static_cast<const cmsMLU*>(cmsReadTag(profile, tag));
  if (!mlu) return L"<missing>";
  wchar_t text[256] = {};
  cmsMLUgetWide(mlu, language, country, text, sizeof text);
  return text;
}

cmsCIEXYZ apply(const double* matrix, const cmsCIEXYZ& v) {
  return {matrix[0] * v.X + matrix[1] * v.Y + matrix[2] * v.Z,
          matrix[3] * v.X + matrix[4] * v.Y + matrix[5] * v.Z,
          matrix[6] * v.X + matrix[7] * v.Y + matrix[8] * v.Z};
}

std::vector<double> inverse(const double* m) {
  const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                     m[2] * (m[3] * m[7] - m[4] * m[6]);
  return {(m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det,
          (m[1] * m[5] - m[2] * m[4]) / det, (m[5] * m[6] - m[3] * m[8]) / det,
          (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
          (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det,
          (m[0] * m[4] - m[1] * m[3]) / det};
}

void expectXyz(const cmsCIEXYZ& actual, const cmsCIEXYZ& expected, double tolerance) {
  EXPECT_NEAR(actual.X, expected.X, tolerance);
  EXPECT_NEAR(actual.Y, expected.Y, tolerance);
  EXPECT_NEAR(actual.Z, expected.Z, tolerance);
}

void expectChromaticity(const cmsCIEXYZ& xyz, double x, double y, double tolerance) {
  const double sum = xyz.X + xyz.Y + xyz.Z;
  EXPECT_NEAR(xyz.X / sum, x, tolerance);
  EXPECT_NEAR(xyz.Y / sum, y, tolerance);
}

// Builds a profile from `block` and saves it at `path`; false when either step fails.
bool createAndSave(uint32_t version, const char* description, const std::vector<uint8_t>& block,
                   const std::string& path) {
  const uint32_t handle =
      PravExtCreateDisplayProfile(version, description, "Copyright Orvane", block.data(), 0, 0);
  if (handle == 0) return false;
  const bool saved = PravSave(handle, path.c_str()) == 0;
  EXPECT_EQ(PravClose(handle), 0);
  return saved;
}

std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

TEST(PravielCreate, Version2ProfileCarriesTheMonitorData) {
  TempFolder folder;
  const std::string path = folder.file("display.icc");
  ASSERT_TRUE(createAndSave(kVersion2,
                            "\xC3\x89"
                            "cran 1001",
                            makeBlock(kDisplay), path));

  ProfilePtr profile(cmsOpenProfileFromFile(path.c_str(), "r"));
  ASSERT_TRUE(profile);
  cmsHPROFILE p = profile.get();
  EXPECT_EQ(cmsGetEncodedICCversion(p), 0x02200000u);
  EXPECT_EQ(cmsGetDeviceClass(p), cmsSigDisplayClass);
  EXPECT_EQ(cmsGetColorSpace(p), cmsSigRgbData);
  EXPECT_EQ(cmsGetPCS(p), cmsSigXYZData);
  EXPECT_EQ(rawType(p, cmsSigProfileDescriptionTag), cmsSigTextDescriptionType);
  EXPECT_EQ(rawType(p, cmsSigCopyrightTag), cmsSigTextType);
  // The ASCII part is 7-bit; the whole text lives in the Unicode part (tested below).
  EXPECT_EQ(asciiText(p, cmsSigProfileDescriptionTag), "?cran 1001");
  EXPECT_EQ(asciiText(p, cmsSigCopyrightTag), "Copyright Orvane");

  // The display's own white, and Bradford from it to D50 (the textbook D65 matrix).
  const auto* white = static_cast<const cmsCIEXYZ*>(cmsReadTag(p, cmsSigMediaWhitePointTag));
  ASSERT_TRUE(white);
  expectChromaticity(*white, 0.31271, 0.32902, 1e-4);
  EXPECT_NEAR(white->Y, 1.0, 1e-4);
  const auto* chad = static_cast<const double*>(cmsReadTag(p, cmsSigChromaticAdaptationTag));
  ASSERT_TRUE(chad);
  const double bradford[9] = {1.0478112,  0.0228866,  -0.0501270, 0.0295424, 0.9904844,
                              -0.0170491, -0.0092345, 0.0150436,  0.7521316};
  for (int i = 0; i < 9; ++i)
    EXPECT_NEAR(chad[i], bradford[i], 1e-3) << i;
  expectXyz(apply(chad, *white), *cmsD50_XYZ(), 1e-3);

  // Colorants: adapted to D50 they add up to D50; adapted back they sit on the primaries.
  const std::vector<double> back = inverse(chad);
  const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                        cmsSigBlueColorantTag};
  cmsCIEXYZ sum{0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto* colorant = static_cast<const cmsCIEXYZ*>(cmsReadTag(p, colorants[i]));
    ASSERT_TRUE(colorant);
    sum = {sum.X + colorant->X, sum.Y + colorant->Y, sum.Z + colorant->Z};
    expectChromaticity(apply(back.data(), *colorant), kDisplay.primaries[2 * i],
                       kDisplay.primaries[2 * i + 1], 5e-4);
  }
  expectXyz(sum, *cmsD50_XYZ(), 1e-3);

  const auto* luminance = static_cast<const cmsCIEXYZ*>(cmsReadTag(p, cmsSigLuminanceTag));
  ASSERT_TRUE(luminance);
  EXPECT_NEAR(luminance->Y, 160.0, 0.01);

  const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
  for (size_t channel = 0; channel < 3; ++channel) {
    SCOPED_TRACE(channel);
    const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(p, curves[channel]));
    ASSERT_TRUE(curve);
    ASSERT_EQ(cmsGetToneCurveEstimatedTableEntries(curve), 1024u);
    const cmsUInt16Number* table = cmsGetToneCurveEstimatedTable(curve);
    size_t mismatches = 0;
    for (size_t i = 0; i < 1024; ++i) {
      mismatches += table[i] != curveValue(kDisplay.gammas[channel], i);
    }
    EXPECT_EQ(mismatches, 0u);
  }
}

TEST(PravielCreate, VersionCodeChoosesTheIccVersionAndTextTypes) {
  const struct {
    uint32_t code;
    uint32_t encoded;  // 0: no profile
    cmsTagTypeSignature descriptionType;
  } cases[] = {
      {kVersion2, 0x02200000, cmsSigTextDescriptionType},
      {0x02040000, 0x02400000, cmsSigTextDescriptionType},
      {kVersion4, 0x04300000, cmsSigMultiLocalizedUnicodeType},
      {0x04000000, 0x04000000, cmsSigMultiLocalizedUnicodeType},
      {0, 0, {}},
      {0x01000000, 0, {}},
      {0x03000000, 0, {}},
      {0x02050000, 0, {}},
      {0x05000000, 0, {}},
      {0xFFFFFFFF, 0, {}},
  };
  TempFolder folder;
  const std::vector<uint8_t> block = makeBlock(kDisplay);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code);
    const std::string path = folder.file("p.icc");
    if (c.encoded == 0) {
      EXPECT_EQ(PravExtCreateDisplayProfile(c.code, "Paper", "", block.data(), 0, 0), 0u);
      continue;
    }
    ASSERT_TRUE(createAndSave(c.code, "Paper", block, path));
    ProfilePtr profile(cmsOpenProfileFromFile(path.c_str(), "r"));
    ASSERT_TRUE(profile);
    EXPECT_EQ(cmsGetEncodedICCversion(profile.get()), c.encoded);
    EXPECT_EQ(rawType(profile.get(), cmsSigProfileDescriptionTag), c.descriptionType);
    if (c.descriptionType == cmsSigMultiLocalizedUnicodeType) {
      EXPECT_EQ(wideText(profile.get(), cmsSigProfileDescriptionTag, "en", "US"), L"Paper");
      const auto* white =
          static_cast<const cmsCIEXYZ*>(cmsReadTag(profile.get(), cmsSigMediaWhitePointTag));
      ASSERT_TRUE(white);
      expectXyz(*white, *cmsD50_XYZ(), 1e-4);
    }
  }
}

TEST(PravielCreate, Version4TextsKeepCharactersBeyondTheBmp) {
  // LittleCMS writes each wide unit as 16 bits, so a whole code point would lose its top bits:
  // the file must hold the UTF-16 surrogate pair of U+1F600.
  TempFolder folder;
  const std::string path = folder.file("v4.icc");
  ASSERT_TRUE(createAndSave(kVersion4, "Paper \xF0\x9F\x98\x80", makeBlock(kDisplay), path));
  ProfilePtr profile(cmsOpenProfileFromFile(path.c_str(), "r"));
  ASSERT_TRUE(profile);
  std::vector<uint8_t> raw(cmsReadRawTag(profile.get(), cmsSigProfileDescriptionTag, nullptr, 0));
  ASSERT_GT(raw.size(), 0u);
  ASSERT_EQ(cmsReadRawTag(profile.get(), cmsSigProfileDescriptionTag, raw.data(),
                          static_cast<cmsUInt32Number>(raw.size())),
            raw.size());
  const std::vector<uint8_t> expected = {0, 'P', 0, 'a', 0,    'p',  0,    'e',
                                         0, 'r', 0, ' ', 0xD8, 0x3D, 0xDE, 0x00};
  EXPECT_NE(std::search(raw.begin(), raw.end(), expected.begin(), expected.end()), raw.end());
}

TEST(PravielCreate, InvalidDataGivesNoHandle) {
  using Change = std::function<void(std::vector<uint8_t>&)>;
  const auto primary = [](int index, double value) -> Change {
    return [=](std::vector<uint8_t>& block) { putDouble(block, 16 + 8 * index, value); };
  };
  const auto primaries = [](std::vector<double> values) -> Change {
    return [=](std::vector<uint8_t>& block) {
      for (size_t i = 0; i < values.size(); ++i)
        putDouble(block, 16 + 8 * i, values[i]);
    };
  };
  const struct {
    const char* name;
    Change change;
  } cases[] = {
      {"bad magic", [](std::vector<uint8_t>& b) { b[3] = 'X'; }},
      {"layout version 2", [](std::vector<uint8_t>& b) { putLittle(b, 4, 2, 4); }},
      {"512 curve entries", [](std::vector<uint8_t>& b) { putLittle(b, 8, 512, 4); }},
      {"NaN red x", primary(0, kNaN)},
      {"infinite white y", primary(7, kInf)},
      {"white y 0", primary(7, 0.0)},
      {"negative green x", primary(2, -0.1)},
      {"blue beyond x + y = 1", primaries({0.64, 0.33, 0.30, 0.60, 0.8, 0.3})},
      {"collinear primaries", primaries({0.6, 0.3, 0.3, 0.6, 0.45, 0.45})},
      {"one primary twice", primaries({0.64, 0.33, 0.64, 0.33})},
      {"white outside the primaries", primaries({0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.7, 0.28})},
      {"NaN luminance", [](std::vector<uint8_t>& b) { putDouble(b, 80, kNaN); }},
      {"infinite black", [](std::vector<uint8_t>& b) { putDouble(b, 88, -kInf); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> block = makeBlock(kDisplay);
    c.change(block);
    EXPECT_EQ(PravExtCreateDisplayProfile(kVersion2, "Paper", "", block.data(), 0, 0), 0u);
  }
  EXPECT_EQ(PravExtCreateDisplayProfile(kVersion2, "Paper", "", nullptr, 0, 0), 0u);
}

TEST(PravielCreate, NullTextsAreEmpty) {
  TempFolder folder;
  const std::string path = folder.file("p.icc");
  const std::vector<uint8_t> block = makeBlock(kDisplay);
  const uint32_t handle =
      PravExtCreateDisplayProfile(kVersion2, nullptr, nullptr, block.data(), 0, 0);
  ASSERT_NE(handle, 0u);
  ASSERT_EQ(PravSave(handle, path.c_str()), 0);
  EXPECT_EQ(PravClose(handle), 0);
  ProfilePtr profile(cmsOpenProfileFromFile(path.c_str(), "r"));
  ASSERT_TRUE(profile);
  EXPECT_EQ(asciiText(profile.get(), cmsSigProfileDescriptionTag), "");
  EXPECT_EQ(asciiText(profile.get(), cmsSigCopyrightTag), "");
}

class PravielSave : public testing::Test {
 protected:
  void SetUp() override {
    const std::vector<uint8_t> block = makeBlock(kDisplay);
    handle_ = PravExtCreateDisplayProfile(kVersion2, "Paper", "", block.data(), 0, 0);
    ASSERT_NE(handle_, 0u);
  }
  void TearDown() override { PravClose(handle_); }

  bool onlyProfilesLeft() const {
    for (const auto& entry : fs::directory_iterator(folder_.path())) {
      if (entry.path().filename().string().rfind(".praviel-", 0) == 0) return false;
    }
    return true;
  }

  TempFolder folder_;
  uint32_t handle_ = 0;
};

TEST_F(PravielSave, AnswersWhetherTheNameOrTheSaveFailed) {
  const uint32_t closed = [] {
    const std::vector<uint8_t> block = makeBlock(kDisplay);
    const uint32_t handle = PravExtCreateDisplayProfile(kVersion2, "Old", "", block.data(), 0, 0);
    PravClose(handle);
    return handle;
  }();
  const bool root = geteuid() == 0;
  const struct {
    const char* name;
    std::function<std::string(const TempFolder&)> prepare;  // gives the path
    bool knownHandle;
    int32_t expected;
    bool skipAsRoot;
  } cases[] = {
      {"free name", [](const TempFolder& f) { return f.file("a.icc"); }, true, 0, false},
      {"existing file replaced",
       [](const TempFolder& f) {
         writeBytes(f.file("b.icc"), {'o', 'l', 'd'});
         return f.file("b.icc");
       },
       true, 0, false},
      {"folder in the way",
       [](const TempFolder& f) {
         fs::create_directory(f.file("c.icc"));
         return f.file("c.icc");
       },
       true, 1, false},
      {"parent is a file",
       [](const TempFolder& f) {
         writeBytes(f.file("plain"), {'x'});
         return f.file("plain/d.icc");
       },
       true, 1, false},
      {"missing parent folder", [](const TempFolder& f) { return f.file("none/e.icc"); }, true, 1,
       false},
      {"read-only file",
       [](const TempFolder& f) {
         writeBytes(f.file("f.icc"), {'o', 'l', 'd'});
         fs::permissions(f.file("f.icc"), fs::perms::owner_read);
         return f.file("f.icc");
       },
       true, 1, true},
      {"unknown handle", [](const TempFolder& f) { return f.file("g.icc"); }, false, 2, false},
      {"empty path", [](const TempFolder&) { return std::string(); }, true, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.skipAsRoot && root) continue;
    const std::string path = c.prepare(folder_);
    const std::vector<uint8_t> before =
        fs::is_regular_file(path) ? readBytes(path) : std::vector<uint8_t>{};
    EXPECT_EQ(PravSave(c.knownHandle ? handle_ : closed, path.c_str()), c.expected);
    if (c.expected == 0) {
      ProfilePtr profile(cmsOpenProfileFromFile(path.c_str(), "r"));
      EXPECT_TRUE(profile) << "the saved file is a profile";
    } else if (!path.empty() && fs::is_regular_file(path)) {
      EXPECT_EQ(readBytes(path), before) << "a failed save leaves the file as it was";
    }
  }
  EXPECT_EQ(PravSave(handle_, nullptr), 2);
  EXPECT_EQ(PravSave(0, folder_.file("h.icc").c_str()), 2);
  EXPECT_TRUE(fs::is_directory(folder_.file("c.icc")));
  EXPECT_FALSE(fs::exists(folder_.file("g.icc")));
  EXPECT_TRUE(onlyProfilesLeft()) << "no temporary file stays behind";
}

TEST_F(PravielSave, CloseReleasesTheHandleOnce) {
  EXPECT_EQ(PravClose(handle_), 0);
  EXPECT_NE(PravClose(handle_), 0);
  EXPECT_EQ(PravSave(handle_, folder_.file("late.icc").c_str()), 2);
  EXPECT_NE(PravClose(0), 0);
  EXPECT_NE(PravClose(0xDEADBEEF), 0);
}

TEST_F(PravielSave, HandlesAreDistinctWhileOpen) {
  const std::vector<uint8_t> block = makeBlock(kDisplay);
  const uint32_t second = PravExtCreateDisplayProfile(kVersion4, "Other", "", block.data(), 0, 0);
  ASSERT_NE(second, 0u);
  EXPECT_NE(second, handle_);
  ASSERT_EQ(PravSave(second, folder_.file("other.icc").c_str()), 0);
  ASSERT_EQ(PravSave(handle_, folder_.file("paper.icc").c_str()), 0);
  EXPECT_EQ(PravClose(second), 0);
  ProfilePtr other(cmsOpenProfileFromFile(folder_.file("other.icc").c_str(), "r"));
  ProfilePtr paper(cmsOpenProfileFromFile(folder_.file("paper.icc").c_str(), "r"));
  ASSERT_TRUE(other && paper);
  EXPECT_EQ(cmsGetEncodedICCversion(other.get()), 0x04300000u);
  EXPECT_EQ(asciiText(paper.get(), cmsSigProfileDescriptionTag), "Paper");
}

// What a summary of a file says, read through every summary call.
struct SummaryRead {
  int32_t result = -1;
  std::optional<std::string> v2;
  struct Entry {
    uint16_t language, country;
    std::string text;
    bool operator==(const Entry&) const = default;
  };
  std::vector<Entry> entries;
};

SummaryRead readSummary(const std::string& path) {
  SummaryRead read;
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
  ProfilePtr profile(cmsCreate_sRGBProfile());
  ASSERT_TRUE(profile);
  cmsSetProfileVersion(profile.get(), version);
  cmsMLU* mlu = cmsMLUalloc(nullptr, 2);
  for (const Localized& entry : localized) {
    ASSERT_TRUE(cmsMLUsetWide(mlu, entry.language, entry.country, entry.text.c_str()));
  }
  if (ascii) {
    ASSERT_TRUE(cmsMLUsetASCII(mlu, cmsNoLanguage, cmsNoCountry, ascii));
  }
  const bool none = localized.empty() && !ascii;
  ASSERT_TRUE(cmsWriteTag(profile.get(), cmsSigProfileDescriptionTag, none ? nullptr : mlu));
  cmsMLUfree(mlu);
  ASSERT_TRUE(cmsSaveProfileToFile(profile.get(), path.c_str()));
}

constexpr uint16_t code(const char letters[3]) {
  return static_cast<uint16_t>((letters[0] << 8) | letters[1]);
}

TEST(PravielSummary, ReadsVersion2AndLocalizedDescriptions) {
  TempFolder folder;
  const std::vector<uint8_t> block = makeBlock(kDisplay);
  ASSERT_TRUE(createAndSave(kVersion2, "Paper \xC3\x9C 1001", block, folder.file("own-v2.icc")));
  ASSERT_TRUE(createAndSave(kVersion4, "Paper \xC3\x9C 1001", block, folder.file("own-v4.icc")));
  writeForeignProfile(
      folder.file("v4.icc"), 4.3,
      {{"de", "DE", L"Bildschirm \x00C4"}, {"en", "US", L"Monitor"}, {"ja", "JP", L"\x753B\x9762"}},
      nullptr);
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
    EXPECT_EQ(read.entries, c.entries);
  }
}

// The raw bytes of a tag.
std::vector<uint8_t> rawTag(cmsHPROFILE profile, cmsTagSignature tag) {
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
    if (code < 0x10000) {
      put(code);
      continue;
    }
    put(0xD800 + ((code - 0x10000) >> 10));
    put(0xDC00 + ((code - 0x10000) & 0x3FF));
  }
  put(0);
  return bytes;
}

bool holds(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& part) {
  return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
}

TEST(PravielSummary, DescriptionsBeyondAsciiSurviveInBothVersions) {
  // Written from UTF-8: the localized text and the version-2 Unicode part hold the text as
  // UTF-16, the version-2 ASCII part one '?' for each character beyond ASCII.
  const struct {
    const char* name;
    const char* utf8;
    std::wstring text;  // code points
    const char* ascii;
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
    ASSERT_TRUE(createAndSave(kVersion2, c.utf8, block, v2));
    ASSERT_TRUE(createAndSave(kVersion4, c.utf8, block, v4));
    const std::string readBack = c.readBack ? c.readBack : c.utf8;

    ProfilePtr profile4(cmsOpenProfileFromFile(v4.c_str(), "r"));
    ASSERT_TRUE(profile4);
    wchar_t wide[256] = {};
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
    EXPECT_EQ(std::wstring(wide), std::wstring(ascii.begin(), ascii.end()));
    // The reader prefers the Unicode part.
    EXPECT_EQ(readSummary(v2).v2, readBack);
  }
}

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
    std::memset(buffer, 'z', sizeof buffer);
    uint32_t length = c.length;
    EXPECT_EQ(PravSummaryGetV4DescByIndex(summary, c.index, &language, &country, c.buffer, &length),
              c.expected);
    EXPECT_EQ(length, c.lengthAfter);
    if (c.expected == 0) {
      EXPECT_STREQ(buffer, "Monitor");
    } else {
      EXPECT_EQ(buffer[0], 'z') << "nothing copied";
    }
  }
  uint32_t length = 1024;
  EXPECT_NE(PravSummaryGetV4DescByIndex(summary, 0, nullptr, &country, buffer, &length), 0);
  EXPECT_NE(PravSummaryGetV4DescByIndex(summary, 0, &language, &country, buffer, nullptr), 0);
  EXPECT_NE(PravSummaryGetV4DescByIndex(nullptr, 0, &language, &country, buffer, &length), 0);
  PravSummaryRelease(summary);

  EXPECT_EQ(PravSummaryGetV2Desc(nullptr), nullptr);
  EXPECT_EQ(PravSummaryGetV4DescNum(nullptr), 0);
  PravSummaryRelease(nullptr);
  EXPECT_NE(PravSummaryCreate(folder.file("v4.icc").c_str(), nullptr), 0);
  summary = reinterpret_cast<void*>(1);
  EXPECT_NE(PravSummaryCreate(nullptr, &summary), 0);
  EXPECT_EQ(summary, nullptr);
}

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
  const uint32_t count = bigEndianAt(bytes, 128);
  for (uint32_t i = 0; i < count; ++i) {
    if (bigEndianAt(bytes, 132 + 12 * i) == cmsSigProfileDescriptionTag) return 132 + 12 * i;
  }
  ADD_FAILURE() << "no description tag";
  return 132;
}

TEST(PravielSummary, DamagedFilesHaveADefinedAnswer) {
  TempFolder folder;
  const std::string good = folder.file("good.icc");
  ASSERT_TRUE(createAndSave(kVersion2, "Paper 1001", makeBlock(kDisplay), good));
  const std::vector<uint8_t> intact = readBytes(good);
  ASSERT_GT(intact.size(), 400u);
  const size_t entry = descriptionEntry(intact);
  const uint32_t descriptionAt = bigEndianAt(intact, entry + 4);

  using Damage = std::function<std::vector<uint8_t>(std::vector<uint8_t>)>;
  const auto cut = [](size_t size) -> Damage {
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
    EXPECT_TRUE(read.entries.empty());
  }

  fs::create_directory(folder.file("folder.icc"));
  EXPECT_EQ(readSummary(folder.file("folder.icc")).result, 2);
  EXPECT_EQ(readSummary(folder.file("missing.icc")).result, 2);
  ASSERT_EQ(mkfifo(folder.file("pipe.icc").c_str(), 0600), 0);
  EXPECT_EQ(readSummary(folder.file("pipe.icc")).result, 2) << "a pipe is never waited on";
}

TEST(PravielSummary, DamagedLocalizedDescriptionsAreUnreadable) {
  TempFolder folder;
  const std::string good = folder.file("good.icc");
  ASSERT_TRUE(createAndSave(kVersion4, "Paper 1001", makeBlock(kDisplay), good));
  const std::vector<uint8_t> intact = readBytes(good);
  const uint32_t descriptionAt = bigEndianAt(intact, descriptionEntry(intact) + 4);
  // After 'mluc' and its reserved bytes: record count, record size, then the one record's
  // codes, text length and offset.
  const struct {
    const char* name;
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
    std::vector<uint8_t> bytes = intact;
    if (c.at != 0) putBigEndian(bytes, c.at, c.value);
    const std::string path = folder.file("damaged.icc");
    writeBytes(path, bytes);
    const SummaryRead read = readSummary(path);
    EXPECT_EQ(read.result, c.result);
    EXPECT_EQ(read.entries.size(), c.entries);
  }
}

}  // namespace
