// The ICC profile library's summary calls: the descriptions of a profile file, read once with
// LittleCMS into plain texts, so the summary holds no file or profile open.
#include <lcms2.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "substitutes/Praviel_x64/text.h"

#pragma GCC visibility push(default)
#include "platform/Praviel_x64.h"
#pragma GCC visibility pop

namespace {

using namespace vlm::praviel;

constexpr int32_t kOk = 0;
constexpr int32_t kBadArguments = 1;
constexpr int32_t kUnreadable = 2;
constexpr int32_t kBufferTooSmall = 2;

struct LocalizedText {
  uint16_t language;
  uint16_t country;
  std::string text;
};

struct Summary {
  std::optional<std::string> v2Description;
  std::vector<LocalizedText> localized;
};

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;

uint16_t codeOf(const char letters[3]) {
  return static_cast<uint16_t>((static_cast<uint8_t>(letters[0]) << 8) |
                               static_cast<uint8_t>(letters[1]));
}

// The tag's type signature, read from its raw bytes: LittleCMS hands every description out as
// the same object whatever type the file holds.
std::optional<cmsTagTypeSignature> rawTypeOf(cmsHPROFILE profile, cmsTagSignature tag) {
  uint8_t head[4];
  if (cmsReadRawTag(profile, tag, head, sizeof head) != sizeof head) return std::nullopt;
  return static_cast<cmsTagTypeSignature>((uint32_t{head[0]} << 24) | (uint32_t{head[1]} << 16) |
                                          (uint32_t{head[2]} << 8) | head[3]);
}

std::string asciiOf(const cmsMLU* mlu) {
  const cmsUInt32Number size = cmsMLUgetASCII(mlu, cmsNoLanguage, cmsNoCountry, nullptr, 0);
  if (size == 0) return {};
  std::string text(size, '\0');
  cmsMLUgetASCII(mlu, cmsNoLanguage, cmsNoCountry, text.data(), size);
  text.resize(std::strlen(text.c_str()));
  return utf8FromLegacy(text);
}

std::string wideOf(const cmsMLU* mlu, const char language[3], const char country[3]) {
  const cmsUInt32Number bytes = cmsMLUgetWide(mlu, language, country, nullptr, 0);
  const size_t units = bytes / sizeof(wchar_t);
  if (units == 0) return {};
  std::wstring text(units, L'\0');
  cmsMLUgetWide(mlu, language, country, text.data(), units * sizeof(wchar_t));
  text.resize(std::wcslen(text.c_str()));
  return utf8FromWide(text);
}

// Fills the summary from the description tag; false when the tag is there but unreadable.
bool readDescription(cmsHPROFILE profile, Summary& summary) {
  if (!cmsIsTag(profile, cmsSigProfileDescriptionTag)) return true;
  const std::optional<cmsTagTypeSignature> type = rawTypeOf(profile, cmsSigProfileDescriptionTag);
  if (!type) return false;
  const auto* mlu = static_cast<const cmsMLU*>(cmsReadTag(profile, cmsSigProfileDescriptionTag));
  if (!mlu) return false;

  if (*type == cmsSigTextDescriptionType || *type == cmsSigTextType) {
    summary.v2Description = asciiOf(mlu);
    return true;
  }
  if (*type != cmsSigMultiLocalizedUnicodeType) return false;
  const cmsUInt32Number count = cmsMLUtranslationsCount(mlu);
  for (cmsUInt32Number i = 0; i < count; ++i) {
    char language[3] = {};
    char country[3] = {};
    if (!cmsMLUtranslationsCodes(mlu, i, language, country)) return false;
    summary.localized.push_back(
        {codeOf(language), codeOf(country), wideOf(mlu, language, country)});
  }
  return true;
}

}  // namespace

extern "C" {

int32_t PravSummaryCreate(const char* path, void** summary) {
  if (!summary) return kBadArguments;
  *summary = nullptr;
  if (!path || !*path) return kBadArguments;
  // Only regular files: a folder or a pipe would be opened (and a pipe waited on) otherwise.
  struct stat info;
  if (::stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return kUnreadable;

  ProfilePtr profile(cmsOpenProfileFromFile(path, "r"));
  if (!profile) return kUnreadable;
  auto made = std::make_unique<Summary>();
  if (!readDescription(profile.get(), *made)) return kUnreadable;
  *summary = made.release();
  return kOk;
}

const char* PravSummaryGetV2Desc(void* summary) {
  if (!summary) return nullptr;
  const auto& held = static_cast<const Summary*>(summary)->v2Description;
  return held ? held->c_str() : nullptr;
}

int32_t PravSummaryGetV4DescNum(void* summary) {
  if (!summary) return 0;
  return static_cast<int32_t>(static_cast<const Summary*>(summary)->localized.size());
}

int32_t PravSummaryGetV4DescByIndex(void* summary, int32_t index, uint16_t* language,
                                    uint16_t* country, char* buffer, uint32_t* length) {
  if (!summary || !language || !country || !buffer || !length) return kBadArguments;
  const auto& entries = static_cast<const Summary*>(summary)->localized;
  if (index < 0 || static_cast<size_t>(index) >= entries.size()) return kBadArguments;
  const LocalizedText& entry = entries[static_cast<size_t>(index)];
  const size_t needed = entry.text.size() + 1;
  if (needed > *length) {
    *length = static_cast<uint32_t>(needed);
    return kBufferTooSmall;
  }
  std::memcpy(buffer, entry.text.c_str(), needed);
  *language = entry.language;
  *country = entry.country;
  *length = static_cast<uint32_t>(entry.text.size());
  return kOk;
}

void PravSummaryRelease(void* summary) {
  delete static_cast<Summary*>(summary);
}

}  // extern "C"
