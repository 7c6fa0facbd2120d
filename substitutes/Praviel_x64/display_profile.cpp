// Reads the monitor's profile data block and builds the ICC display profile: colorants adapted
// to D50 (Bradford), the adaptation matrix, the white, the luminance and the measured curves.
#include "substitutes/Praviel_x64/display_profile.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "substitutes/Praviel_x64/text.h"

namespace vlm::praviel {
namespace {

// Below this the primaries (twice the triangle's area in xy) are taken as collinear.
constexpr double kMinimumDeterminant = 1e-6;

double determinant(const double m[3][3]) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// A display can only show a white that is a positive mix of its primaries, and only when they
// span a triangle: solve M · S = W (Cramer) and ask for S > 0.
bool spanTheirWhite(const cmsCIExyYTRIPLE& p, const cmsCIExyY& w) {
  const cmsCIExyY* primary[3] = {&p.Red, &p.Green, &p.Blue};
  double m[3][3];
  for (int column = 0; column < 3; ++column) {
    m[0][column] = primary[column]->x;
    m[1][column] = primary[column]->y;
    m[2][column] = 1 - primary[column]->x - primary[column]->y;
  }
  const double det = determinant(m);
  if (!(std::fabs(det) >= kMinimumDeterminant)) return false;
  const double white[3] = {w.x / w.y, 1.0, (1 - w.x - w.y) / w.y};
  for (int column = 0; column < 3; ++column) {
    double replaced[3][3];
    std::memcpy(replaced, m, sizeof m);
    for (int row = 0; row < 3; ++row)
      replaced[row][column] = white[row];
    if (!(determinant(replaced) / det > 0)) return false;
  }
  return true;
}

bool isChromaticity(double x, double y) {
  return std::isfinite(x) && std::isfinite(y) && x >= 0 && y > 0 && x + y <= 1;
}

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
struct CurveFreer {
  void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
};
struct MluFreer {
  void operator()(cmsMLU* mlu) const { cmsMLUfree(mlu); }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;
using CurvePtr = std::unique_ptr<cmsToneCurve, CurveFreer>;
using MluPtr = std::unique_ptr<cmsMLU, MluFreer>;

// Version 4 texts are localized UTF-16, filed under en_US. Version 2 texts are 7-bit ASCII (the
// description carries its full text in its own Unicode part, written apart).
MluPtr makeText(const std::string& text, bool localized) {
  MluPtr mlu(cmsMLUalloc(nullptr, 1));
  if (!mlu) return nullptr;
  const bool set = localized ? cmsMLUsetWide(mlu.get(), "en", "US", utf16FromUtf8(text).c_str())
                             : cmsMLUsetASCII(mlu.get(), cmsNoLanguage, cmsNoCountry,
                                              asciiFromUtf8(text).c_str());
  if (!set) return nullptr;
  return mlu;
}

bool writeDescription(cmsHPROFILE profile, const std::string& description, bool localized) {
  if (localized) {
    const MluPtr text = makeText(description, true);
    return text && cmsWriteTag(profile, cmsSigProfileDescriptionTag, text.get());
  }
  // The built-in description goes first: a raw tag written over a cooked one would later be
  // freed as the cooked kind.
  if (!cmsWriteTag(profile, cmsSigProfileDescriptionTag, nullptr)) return false;
  const std::vector<uint8_t> tag = textDescriptionTag(description);
  return cmsWriteRawTag(profile, cmsSigProfileDescriptionTag, tag.data(),
                        static_cast<cmsUInt32Number>(tag.size()));
}

}  // namespace

std::optional<ProfileData> parseProfileData(const uint8_t* block) {
  if (!block) return std::nullopt;
  VlmProfileData raw;
  std::memcpy(&raw, block, sizeof raw);
  if (std::memcmp(raw.magic, kVlmProfileMagic, sizeof raw.magic) != 0) return std::nullopt;
  if (raw.layoutVersion != kVlmProfileLayoutVersion) return std::nullopt;
  if (raw.curveEntries != kVlmProfileCurveEntries) return std::nullopt;

  const double* p = raw.primaries;
  for (int i = 0; i < 8; i += 2) {
    if (!isChromaticity(p[i], p[i + 1])) return std::nullopt;
  }
  ProfileData data{};
  data.primaries = {{p[0], p[1], 1.0}, {p[2], p[3], 1.0}, {p[4], p[5], 1.0}};
  data.white = {p[6], p[7], 1.0};
  if (!spanTheirWhite(data.primaries, data.white)) return std::nullopt;

  data.luminance = raw.luminance;
  data.blackLuminance = raw.blackLuminance;
  if (!std::isfinite(data.luminance) || !std::isfinite(data.blackLuminance)) return std::nullopt;
  for (size_t channel = 0; channel < 3; ++channel) {
    std::memcpy(data.curves[channel].data(), raw.curves[channel], sizeof raw.curves[channel]);
  }
  return data;
}

std::optional<double> iccVersionOf(uint32_t code) {
  const uint32_t major = code >> 24;
  const uint32_t minor = (code >> 16) & 0xFF;
  if ((major != 2 && major != 4) || minor > 4) return std::nullopt;
  return major + minor / 10.0;
}

cmsHPROFILE buildDisplayProfile(const ProfileData& data, double iccVersion,
                                const std::string& description, const std::string& copyright) {
  CurvePtr curves[3];
  for (size_t channel = 0; channel < 3; ++channel) {
    curves[channel].reset(
        cmsBuildTabulatedToneCurve16(nullptr, kCurveEntries, data.curves[channel].data()));
    if (!curves[channel]) return nullptr;
  }
  cmsToneCurve* transfer[3] = {curves[0].get(), curves[1].get(), curves[2].get()};
  ProfilePtr profile(cmsCreateRGBProfile(&data.white, &data.primaries, transfer));
  if (!profile) return nullptr;

  // LittleCMS picks a tag's type when it is written, from the profile's version: set the
  // version first, then (re)write the texts so version 2 gets its own text types.
  cmsSetProfileVersion(profile.get(), iccVersion);
  const bool localized = iccVersion >= 4.0;
  const MluPtr copyrightText = makeText(copyright, localized);
  if (!copyrightText) return nullptr;
  if (!writeDescription(profile.get(), description, localized)) return nullptr;
  if (!cmsWriteTag(profile.get(), cmsSigCopyrightTag, copyrightText.get())) return nullptr;

  // Version 2 display profiles carry the display's own white (the adaptation matrix says how
  // it reaches D50); version 4 keeps the D50 media white that LittleCMS wrote.
  if (!localized) {
    cmsCIEXYZ white;
    cmsxyY2XYZ(&white, &data.white);
    if (!cmsWriteTag(profile.get(), cmsSigMediaWhitePointTag, &white)) return nullptr;
  }
  if (data.luminance > 0) {
    const cmsCIEXYZ luminance{0, data.luminance, 0};
    if (!cmsWriteTag(profile.get(), cmsSigLuminanceTag, &luminance)) return nullptr;
  }
  if (localized && !cmsMD5computeID(profile.get())) return nullptr;
  return profile.release();
}

}  // namespace vlm::praviel
