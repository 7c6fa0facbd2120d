// The ICC profile library's summary calls: the descriptions of a profile file, read once with
// LittleCMS into plain texts, so the summary holds no file or profile open.
#include <lcms2.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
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

struct Summary {
  std::optional<std::string> v2Description;
  std::vector<LocalizedText> localized;
};

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;

// Type signatures as plain numbers: a file may hold any 32-bit value there, and only the known
// ones may become LittleCMS's enum.
constexpr uint32_t kTextDescriptionType = static_cast<uint32_t>(cmsSigTextDescriptionType);
constexpr uint32_t kTextType = static_cast<uint32_t>(cmsSigTextType);
constexpr uint32_t kLocalizedType = static_cast<uint32_t>(cmsSigMultiLocalizedUnicodeType);

// The tag's raw bytes (its type signature first); nothing when they cannot be read whole.
// LittleCMS hands every description out as the same object whatever type the file holds, keeps
// no version-2 Unicode part and misreads characters beyond the BMP, so the type and the texts
// but the ASCII part come from here; LittleCMS's own reading still decides whether the tag is
// sound. Read before LittleCMS cooks the tag: a cooked tag is handed out re-serialised.
std::optional<std::vector<uint8_t>> rawTagOf(cmsHPROFILE profile, cmsTagSignature tag) {
  const cmsUInt32Number size = cmsReadRawTag(profile, tag, nullptr, 0);
  if (size < 4) return std::nullopt;
  std::vector<uint8_t> bytes(size);
  if (cmsReadRawTag(profile, tag, bytes.data(), size) != size) return std::nullopt;
  return bytes;
}

uint32_t typeOf(const std::vector<uint8_t>& tag) {
  return (uint32_t{tag[0]} << 24) | (uint32_t{tag[1]} << 16) | (uint32_t{tag[2]} << 8) | tag[3];
}

std::string asciiOf(const cmsMLU* mlu) {
  const cmsUInt32Number size = cmsMLUgetASCII(mlu, cmsNoLanguage, cmsNoCountry, nullptr, 0);
  if (size == 0) return {};
  std::string text(size, '\0');
  cmsMLUgetASCII(mlu, cmsNoLanguage, cmsNoCountry, text.data(), size);
  text.resize(std::strlen(text.c_str()));
  return utf8FromLegacy(text);
}

// Fills the summary from the description tag; false when the tag is there but unreadable.
// A version-2 description answers its Unicode part when it has one, else its ASCII part.
bool readDescription(cmsHPROFILE profile, Summary& summary) {
  if (!cmsIsTag(profile, cmsSigProfileDescriptionTag)) return true;
  const std::optional<std::vector<uint8_t>> raw = rawTagOf(profile, cmsSigProfileDescriptionTag);
  if (!raw) return false;
  const uint32_t type = typeOf(*raw);
  if (type != kTextDescriptionType && type != kTextType && type != kLocalizedType) return false;
  const auto* mlu = static_cast<const cmsMLU*>(cmsReadTag(profile, cmsSigProfileDescriptionTag));
  if (!mlu) return false;

  if (type == kTextDescriptionType) {
    const std::optional<std::string> unicode = textDescriptionUnicode(*raw);
    summary.v2Description = unicode ? *unicode : asciiOf(mlu);
    return true;
  }
  if (type == kTextType) {
    summary.v2Description = asciiOf(mlu);
    return true;
  }
  std::optional<std::vector<LocalizedText>> entries = multiLocalizedTexts(*raw);
  if (!entries) return false;
  summary.localized = std::move(*entries);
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
