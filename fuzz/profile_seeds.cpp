// Writes the seed corpus of profile_summary_fuzz into the folder given: small profiles with each
// kind of description the summary reader meets (version-2 with a Unicode part, an 8-bit one as
// LittleCMS writes it, plain text, localized entries, none).
#include <lcms2.h>

#include <cstdio>
#include <string>
#include <vector>

#include "substitutes/Praviel_x64/text.h"

namespace {

// Builds five small gray profiles that differ in ICC version and in how their description tag is
// stored, and saves each in the folder given on the command line. Each table entry in main pairs a
// file name and version with a function that replaces the description LittleCMS has put into the
// new profile. The version is set before that function runs, because LittleCMS chooses the stored
// form of a description by it.
struct Seed {
  const char* name;
  double version;
  void (*describe)(cmsHPROFILE profile);
};

void writeRaw(cmsHPROFILE profile, const std::vector<uint8_t>& tag) {
  // Writing a null pointer deletes the tag. The bytes then go in as they are, without LittleCMS
  // encoding them.
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, nullptr);
  cmsWriteRawTag(profile, cmsSigProfileDescriptionTag, tag.data(),
                 static_cast<cmsUInt32Number>(tag.size()));
}

void ownVersion2(cmsHPROFILE profile) {
  // The text mixes ASCII with UTF-8 sequences of two, three and four bytes; the last lies above
  // U+FFFF and needs two units in UTF-16.
  writeRaw(profile, vlm::praviel::textDescriptionTag(
                        "Papier \xC3\x9C \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"));
}

void eightBitVersion2(cmsHPROFILE profile) {
  cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
  // The single byte E9 is neither ASCII nor valid UTF-8 here. The space after it also ends the hex
  // escape.
  cmsMLUsetASCII(mlu, cmsNoLanguage, cmsNoCountry, "Caf\xE9 sRGB");
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
  // cmsWriteTag keeps its own copy, so the object is released here.
  cmsMLUfree(mlu);
}

void plainText(cmsHPROFILE profile) {
  const std::string text = "Monitor";
  // The type signature and four reserved zero bytes come first, then the text and its NUL: 8 + 7 +
  // 1 = 16 bytes.
  std::vector<uint8_t> tag = {'t', 'e', 'x', 't', 0, 0, 0, 0};
  tag.insert(tag.end(), text.begin(), text.end());
  tag.push_back(0);
  writeRaw(profile, tag);
}

void localized(cmsHPROFILE profile) {
  cmsMLU* mlu = cmsMLUalloc(nullptr, 3);
  cmsMLUsetWide(mlu, "de", "DE", L"Bildschirm \x00C4");
  // The character above U+FFFF is given as its two surrogates, since the tag stores 16-bit units.
  cmsMLUsetWide(mlu, "en", "US", L"Monitor \xD83D\xDE00");
  cmsMLUsetWide(mlu, "ja", "JP", L"\x753B\x9762");
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
  cmsMLUfree(mlu);
}

void none(cmsHPROFILE profile) {
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: profile_seeds FOLDER\n");
    return 2;
  }
  const Seed seeds[] = {
      {"own-v2.icc", 2.2, ownVersion2}, {"eight-bit-v2.icc", 2.1, eightBitVersion2},
      {"text-v2.icc", 2.1, plainText},  {"localized-v4.icc", 4.3, localized},
      {"none-v4.icc", 4.3, none},
  };
  for (const Seed& seed : seeds) {
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
    // The profile holds its own copy of the curve. Freeing it before the check covers the failure
    // path too.
    cmsFreeToneCurve(gamma);
    if (!profile) return 1;
    cmsSetProfileVersion(profile, seed.version);
    seed.describe(profile);
    const std::string path = std::string(argv[1]) + "/" + seed.name;
    // The result is kept so that the profile is closed whether or not saving worked. The folder is
    // not created here; if it is missing, the program ends with 1.
    const bool saved = cmsSaveProfileToFile(profile, path.c_str());
    cmsCloseProfile(profile);
    if (!saved) return 1;
  }
  return 0;
}
