// The ICC profile library: display profiles built from a synthetic monitor data block and read
// back with LittleCMS, and the save codes.
#include <gtest/gtest.h>

#include <lcms2.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/Praviel_x64.h"
#include "substitutes/praviel_fixture.h"

namespace {

using namespace vlm::testing;

// NaN compares false with everything, so a range check written as "refuse when below 0 or above 1"
// would let it through. That is why it gets rows of its own beside the infinities.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A missing tag gives the text "<missing>", so a comparison fails with a readable message instead
// of a null dereference.
std::wstring wideText(cmsHPROFILE profile, cmsTagSignature tag, const char* language,
                      const char* country) {
  const auto* mlu = static_cast<const cmsMLU*>(cmsReadTag(profile, tag));
  if (!mlu) return L"<missing>";
  wchar_t text[256] = {};
  // LittleCMS takes the buffer size in bytes, not in characters, hence sizeof without a division.
  // Text beyond the 256 units is cut.
  cmsMLUgetWide(mlu, language, country, text, sizeof text);
  return text;
}

// The nine numbers are read row by row, the order in which LittleCMS hands out the chromatic
// adaptation tag.
cmsCIEXYZ apply(const double* matrix, const cmsCIEXYZ& v) {
  return {matrix[0] * v.X + matrix[1] * v.Y + matrix[2] * v.Z,
          matrix[3] * v.X + matrix[4] * v.Y + matrix[5] * v.Z,
          matrix[6] * v.X + matrix[7] * v.Y + matrix[8] * v.Z};
}

// Divides the adjugate by the determinant and keeps the row order that apply expects. The matrix
// must be invertible: a zero determinant is not caught and would give infinities or NaN.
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

// Dividing by X + Y + Z removes the brightness, so a colorant with a small Y can be compared as
// directly as a white. For example, a white of (0.9505, 1, 1.089) has the sum 3.0395 and gives x =
// 0.3127, y = 0.3290.
void expectChromaticity(const cmsCIEXYZ& xyz, double x, double y, double tolerance) {
  const double sum = xyz.X + xyz.Y + xyz.Z;
  EXPECT_NEAR(xyz.X / sum, x, tolerance);
  EXPECT_NEAR(xyz.Y / sum, y, tolerance);
}

TEST(PravielCreate, Version2ProfileCarriesTheMonitorData) {
  TempFolder folder;
  const std::string path = folder.file("display.icc");
  // The literal is split after \x89 because a hex escape takes in every hex digit that follows,
  // and the "c" of "cran" is one.
  ASSERT_TRUE(createAndSave(kVersion2,
                            "\xC3\x89"
                            "cran 1001",
                            makeBlock(kDisplay), path));

  ProfilePtr profile(cmsOpenProfileFromFile(path.c_str(), "r"));
  ASSERT_TRUE(profile);
  cmsHPROFILE p = profile.get();
  // The header keeps the major version in the top byte and the minor in the upper half of the
  // next, so 0x02200000 reads as 2.2.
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
  // The white point is relative, scaled to Y = 1; the absolute brightness is checked in the
  // luminance tag below.
  EXPECT_NEAR(white->Y, 1.0, 1e-4);
  const auto* chad = static_cast<const double*>(cmsReadTag(p, cmsSigChromaticAdaptationTag));
  ASSERT_TRUE(chad);
  const double bradford[9] = {1.0478112,  0.0228866,  -0.0501270, 0.0295424, 0.9904844,
                              -0.0170491, -0.0092345, 0.0150436,  0.7521316};
  for (int i = 0; i < 9; ++i)
    EXPECT_NEAR(chad[i], bradford[i], 1e-3) << i;
  // Ties the two tags together: the stored matrix has to take the stored white to D50, so a matrix
  // for the opposite direction fails here.
  expectXyz(apply(chad, *white), *cmsD50_XYZ(), 1e-3);

  // Colorants: adapted to D50 they add up to D50; adapted back they sit on the primaries.
  const std::vector<double> back = inverse(chad);
  // The order red, green, blue has to match kDisplay.primaries, which holds x and y in pairs:
  // blue, i = 2, is compared with entries 4 and 5.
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
  // Full red, green and blue together make the display's white, which in the profile's connection
  // space is D50. A wrong scale on one colorant leaves its chromaticity intact and shows only in
  // this sum.
  expectXyz(sum, *cmsD50_XYZ(), 1e-3);

  const auto* luminance = static_cast<const cmsCIEXYZ*>(cmsReadTag(p, cmsSigLuminanceTag));
  ASSERT_TRUE(luminance);
  EXPECT_NEAR(luminance->Y, 160.0, 0.01);

  const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
  for (size_t channel = 0; channel < 3; ++channel) {
    SCOPED_TRACE(channel);
    const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(p, curves[channel]));
    ASSERT_TRUE(curve);
    // Fatal on purpose: the loop below reads 1024 entries straight from LittleCMS's own table and
    // must not run past a shorter one.
    ASSERT_EQ(cmsGetToneCurveEstimatedTableEntries(curve), 1024u);
    const cmsUInt16Number* table = cmsGetToneCurveEstimatedTable(curve);
    // Counting the differences gives one failure per channel rather than up to 1024 messages.
    size_t mismatches = 0;
    for (size_t i = 0; i < 1024; ++i) {
      mismatches += table[i] != curveValue(kDisplay.gammas[channel], i);
    }
    EXPECT_EQ(mismatches, 0u);
  }
}

TEST(PravielCreate, VersionCodeChoosesTheIccVersionAndTextTypes) {
  // The code keeps the minor version in a whole byte, the file header in half a byte: 0x02040000
  // has to come out as 0x02400000. Rows with a known major version but another minor, such as
  // 0x02050000, are refused like unknown majors.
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
    // The accepted codes share one file name, so each save after the first also replaces an
    // existing profile.
    const std::string path = folder.file("p.icc");
    if (c.encoded == 0) {
      // For a refused code the answer is handle 0, and there is nothing to save or close.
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
      // A version 4 display profile states its media white as D50, already adapted, while the
      // version 2 profile above keeps the display's own white.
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
  // Called without a buffer, cmsReadRawTag returns only the size; the second call fills the
  // buffer.
  std::vector<uint8_t> raw(cmsReadRawTag(profile.get(), cmsSigProfileDescriptionTag, nullptr, 0));
  ASSERT_GT(raw.size(), 0u);
  ASSERT_EQ(cmsReadRawTag(profile.get(), cmsSigProfileDescriptionTag, raw.data(),
                          static_cast<cmsUInt32Number>(raw.size())),
            raw.size());
  // The units are big-endian. For U+1F600, taking off 0x10000 leaves 0xF600: its upper ten bits,
  // 0x3D, make 0xD83D and its lower ten, 0x200, make 0xDE00.
  const std::vector<uint8_t> expected = {0, 'P', 0, 'a', 0,    'p',  0,    'e',
                                         0, 'r', 0, ' ', 0xD8, 0x3D, 0xDE, 0x00};
  // The raw tag starts with its type and record table, so the text is searched for within it
  // instead of compared with the whole.
  EXPECT_NE(std::search(raw.begin(), raw.end(), expected.begin(), expected.end()), raw.end());
}

TEST(PravielCreate, InvalidDataGivesNoHandle) {
  using Change = std::function<void(std::vector<uint8_t>&)>;
  // The chromaticities are eight doubles from offset 16, x before y, for red, green, blue and
  // white. Index 7 is thus white y, at 16 + 56 = 72, and the luminance follows at 80.
  const auto primary = [](int index, double value) -> Change {
    return [=](std::vector<uint8_t>& block) { putDouble(block, 16 + 8 * index, value); };
  };
  // Overwrites only as many leading values as it is given. Four values make red and green equal,
  // while blue and white keep those of kDisplay.
  const auto primaries = [](std::vector<double> values) -> Change {
    return [=](std::vector<uint8_t>& block) {
      for (size_t i = 0; i < values.size(); ++i)
        putDouble(block, 16 + 8 * i, values[i]);
    };
  };
  // Each row spoils one aspect of a block that is otherwise valid, so the refusal can only come
  // from that change. The blue of 0.8 and 0.3 leaves z at -0.1; the collinear points all have x +
  // y = 0.9 and span no triangle; the white at x = 0.7 lies beyond red's 0.64 and would need a
  // negative amount of some primary.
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
  // Unlike a null data block, null texts do not stop the creation: the tags are written and read
  // back empty.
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
    // The block is gone when SetUp returns, yet the tests save through the handle later, so the
    // profile may not depend on this memory.
    const std::vector<uint8_t> block = makeBlock(kDisplay);
    handle_ = PravExtCreateDisplayProfile(kVersion2, "Paper", "", block.data(), 0, 0);
    ASSERT_NE(handle_, 0u);
  }
  // Runs after a failed SetUp and after a test that closed the handle itself, so the result is
  // ignored: closing 0 or a closed handle only returns an error.
  void TearDown() override { PravClose(handle_); }

  // Looks at the top level of the folder only. A name such as "a.icc.k3Xw9Q" counts as a
  // temporary, so files made by these tests must not have a six-character extension themselves.
  bool onlyProfilesLeft() const {
    for (const auto& entry : fs::directory_iterator(folder_.path())) {
      // The safe write's temporaries are the target's name, a dot and six letters or digits.
      static const std::regex temporary(R"(.*\.[A-Za-z0-9]{6})");
      if (std::regex_match(entry.path().filename().string(), temporary)) return false;
    }
    return true;
  }

  TempFolder folder_;
  uint32_t handle_ = 0;
};

TEST_F(PravielSave, AnswersWhetherTheNameOrTheSaveFailed) {
  // A number that was once a real handle is a stricter test than an arbitrary one. It cannot equal
  // handle_, which is open throughout.
  const uint32_t closed = [] {
    const std::vector<uint8_t> block = makeBlock(kDisplay);
    const uint32_t handle = PravExtCreateDisplayProfile(kVersion2, "Old", "", block.data(), 0, 0);
    PravClose(handle);
    return handle;
  }();
  // Permission bits do not hold root back, so the read-only row would give another answer there
  // and is skipped.
  const bool root = geteuid() == 0;
  const struct {
    const char* name;
    std::function<std::string(const TempFolder&)> prepare;  // gives the path
    bool knownHandle;
    // 0 means saved, 1 that writing to the path failed, and 2 that the request itself was
    // unusable: an unknown handle or an empty or null path.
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
         // Renaming a temporary over a read-only file succeeds in a writable folder, so the
         // expected 1 needs a look at the target's own permissions.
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
    // Runs just before its own row. The rows share one folder and leave their files in it, so each
    // needs a name of its own.
    const std::string path = c.prepare(folder_);
    // A path that is empty, missing or below a plain file counts as "not a regular file" here
    // without throwing, and its earlier content stays empty.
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
  // The handle has to be checked before the target is touched, or a refused save would leave an
  // empty file.
  EXPECT_FALSE(fs::exists(folder_.file("g.icc")));
  EXPECT_TRUE(onlyProfilesLeft()) << "no temporary file stays behind";
}

TEST_F(PravielSave, CloseReleasesTheHandleOnce) {
  // Only the first close succeeds. Afterwards the number is as unknown as 0 or 0xDEADBEEF, and a
  // save through it answers 2.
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
  // Saved in the reverse order of creation, so a library that remembered just the latest profile
  // would write the wrong one for handle_.
  ASSERT_EQ(PravSave(second, folder_.file("other.icc").c_str()), 0);
  ASSERT_EQ(PravSave(handle_, folder_.file("paper.icc").c_str()), 0);
  EXPECT_EQ(PravClose(second), 0);
  ProfilePtr other(cmsOpenProfileFromFile(folder_.file("other.icc").c_str(), "r"));
  ProfilePtr paper(cmsOpenProfileFromFile(folder_.file("paper.icc").c_str(), "r"));
  ASSERT_TRUE(other && paper);
  // The version tells the two files apart as well as the text does: the second profile was made
  // with kVersion4, the fixture's with kVersion2.
  EXPECT_EQ(cmsGetEncodedICCversion(other.get()), 0x04300000u);
  EXPECT_EQ(asciiText(paper.get(), cmsSigProfileDescriptionTag), "Paper");
}

}  // namespace
