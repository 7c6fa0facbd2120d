// Checks of the update manifest. The signature is verified over the payload's exact bytes before
// the payload is parsed at all, so nothing an attacker controls beyond the envelope's two texts
// is interpreted until it is known to come from the key holder.
#include "substitutes/Modra_x64/manifest.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <ctime>
#include <memory>

#include "json/json.h"
#include "platform/libModra_x64.h"

namespace vlm::substitute::modra {
namespace {

using kestrajson::Value;

// An Ed25519 signature has this fixed length.
constexpr size_t kSignatureBytes = 64;
constexpr size_t kLongestName = 128;

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;

Key readKey(const std::string& pem) {
  // The upper bound also keeps the size within the int that BIO_new_mem_buf takes.
  if (pem.empty() || pem.size() > 64 * 1024) return nullptr;
  // The BIO reads the caller's text in place without copying it, so it is freed before pem can go
  // away.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr) return nullptr;
  Key key(PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  // PEM can hold other key types, such as RSA. They are dropped here because verified() passes no
  // digest, which is the way Ed25519 is used.
  if (key && EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) key.reset();
  return key;
}

// Strict base64: whole quads, padding only at the end.
bool decodeBase64(const std::string& text, std::string& bytes) {
  // The size bound also makes the cast to int for EVP_DecodeBlock lossless.
  if (text.empty() || text.size() % 4 != 0 || text.size() > static_cast<size_t>(kMaxManifestBytes))
    return false;
  // EVP_DecodeBlock skips white space around the text, so the alphabet is checked here first to
  // keep the decoding strict.
  for (char c : text) {
    const bool known = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '+' || c == '/' || c == '=';
    if (!known) return false;
  }
  size_t padding = 0;
  while (padding < 2 && text[text.size() - 1 - padding] == '=')
    ++padding;
  // The first '=' must lie in the counted padding. "Q=Q=" has padding 1 but its first '=' at 1,
  // before 3, and is refused. Without '=', find gives npos, which is never smaller.
  if (text.find('=') < text.size() - padding) return false;
  std::string decoded(text.size() / 4 * 3, '\0');
  const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                     reinterpret_cast<const unsigned char*>(text.data()),
                                     static_cast<int>(text.size()));
  if (length < 0 || static_cast<size_t>(length) < padding) return false;
  // EVP_DecodeBlock counts padding as zero bytes: "QQ==" decodes to a length of 3, and taking off
  // the padding of 2 leaves the single byte "A".
  decoded.resize(static_cast<size_t>(length) - padding);
  bytes = std::move(decoded);
  return true;
}

bool verified(const std::string& payload, const std::string& signature, const Key& key) {
  if (signature.size() != kSignatureBytes) return false;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (context == nullptr) return false;
  // EVP_DigestVerify returns 0 for a wrong signature and may return a negative value for other
  // errors, so success is compared with 1 rather than tested as true. Ed25519 hashes internally,
  // hence the null digest and the single call over the whole payload.
  const bool ok =
      EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key.get()) == 1 &&
      EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.data()),
                       signature.size(), reinterpret_cast<const unsigned char*>(payload.data()),
                       payload.size()) == 1;
  EVP_MD_CTX_free(context);
  return ok;
}

bool parseLimited(const std::string& text, Value& value) {
  // The depth is measured on the raw text, so text nested too deeply never reaches the parser.
  if (kestrajson::nestingDepth(text, kMaxManifestNesting) > kMaxManifestNesting) return false;
  std::string error;
  return kestrajson::parse(text, value, error) && value.isObject();
}

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Returns an empty string for a wrong length or a character that is not hex; readFields takes that
// as failure. One spelling of the digest lets it be compared as plain text.
std::string lowerHex(const std::string& text) {
  if (text.size() != 64) return {};
  std::string lowered;
  for (char c : text) {
    if (!isHex(c)) return {};
    lowered += (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return lowered;
}

// The installer lands in the download folder under this name, so it may name no other place.
bool plainFileName(const std::string& name) {
  // Refusing a leading dot rules out "." and ".." as well as hidden files; the characters allowed
  // below include no path separator.
  if (name.empty() || name.size() > kLongestName || name.front() == '.') return false;
  for (char c : name) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                         (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

// Fills manifest piece by piece, so after a false return it may be partly written. readManifest
// passes a local one for this reason.
bool readFields(const Value& payload, Manifest& manifest) {
  const Value& version = payload.get("version");
  const Value& expires = payload.get("expires");
  const Value& options = payload.get("options");
  const Value& installer = payload.get("installer");
  // The parts are discarded: parsing here proves the form of the version, which readManifest later
  // relies on.
  std::vector<uint32_t> parts;
  if (!version.isString() || !parseVersion(version.textValue(), parts)) return false;
  if (!expires.isString() || !parseUtcTime(expires.textValue(), manifest.expires)) return false;
  // The options may be null, which becomes "{}" below, but a value of another type than object
  // makes the manifest malformed.
  if (!options.isNull() && !options.isObject()) return false;
  if (!installer.isObject()) return false;
  const Value& url = installer.get("url");
  const Value& name = installer.get("name");
  const Value& length = installer.get("length");
  const Value& sha256 = installer.get("sha256");
  if (!url.isString() || url.textValue().empty()) return false;
  if (!name.isString() || !plainFileName(name.textValue())) return false;
  if (!length.isInteger() || length.intValue() <= 0) return false;
  if (!sha256.isString()) return false;
  manifest.installerSha256 = lowerHex(sha256.textValue());
  if (manifest.installerSha256.empty()) return false;
  manifest.version = version.textValue();
  manifest.optionsText = options.isObject() ? kestrajson::toText(options) : "{}";
  manifest.installerUrl = url.textValue();
  manifest.installerName = name.textValue();
  manifest.installerLength = length.intValue();
  return true;
}

}  // namespace

// Goes through the same readKey as readManifest, so a key accepted here does not end there in
// MDR_UPDATE_NO_SETTINGS.
bool usablePublicKey(const std::string& publicKeyPem) {
  return readKey(publicKeyPem) != nullptr;
}

int32_t readManifest(const std::string& envelopeText, const std::string& publicKeyPem, int64_t now,
                     const std::string& currentVersion, int64_t maxInstallerBytes,
                     Manifest& manifest) {
  const Key key = readKey(publicKeyPem);
  // The key is checked before the envelope, so an unusable key gives this code whatever the feed
  // answered.
  if (!key) return MDR_UPDATE_NO_SETTINGS;
  Value envelope;
  if (!parseLimited(envelopeText, envelope)) return MDR_UPDATE_MALFORMED;
  const Value& payloadText = envelope.get("payload");
  const Value& signatureText = envelope.get("signature");
  std::string payload;
  std::string signature;
  if (!payloadText.isString() || !decodeBase64(payloadText.textValue(), payload))
    return MDR_UPDATE_MALFORMED;
  // A signature that is missing or is not base64 counts as a bad signature, while the same defect
  // in the payload counts as malformed.
  if (!signatureText.isString() || !decodeBase64(signatureText.textValue(), signature))
    return MDR_UPDATE_BAD_SIGNATURE;
  if (!verified(payload, signature, key)) return MDR_UPDATE_BAD_SIGNATURE;

  Value fields;
  // The fields go into a local manifest, and the caller's is assigned after the last check, so a
  // refused offer leaves it unchanged.
  Manifest read;
  if (!parseLimited(payload, fields) || !readFields(fields, read)) return MDR_UPDATE_MALFORMED;
  if (read.installerLength > maxInstallerBytes) return MDR_UPDATE_TOO_LARGE;
  if (read.expires <= now) return MDR_UPDATE_EXPIRED;
  std::vector<uint32_t> offered;
  std::vector<uint32_t> current;
  // The result needs no check because readFields has already parsed this same text.
  parseVersion(read.version, offered);
  // A current version that does not parse ends here too, so no update is offered when the two
  // cannot be compared.
  if (!parseVersion(currentVersion, current) || compareVersions(offered, current) <= 0)
    return MDR_UPDATE_NOT_NEWER;
  manifest = std::move(read);
  return 0;
}

bool parseVersion(const std::string& text, std::vector<uint32_t>& parts) {
  parts.clear();
  size_t at = 0;
  // The bound includes the end of the text so that "2." gets one more round after its dot, finds
  // no digits there and fails. The empty text fails the same way.
  while (at <= text.size()) {
    size_t digits = 0;
    uint64_t number = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      number = number * 10 + static_cast<uint64_t>(text[at] - '0');
      // Nine digits at most keep the number at or below 999999999, which fits uint32_t.
      if (++digits > 9) return false;
      ++at;
    }
    if (digits == 0) return false;
    parts.push_back(static_cast<uint32_t>(number));
    if (at == text.size()) return true;
    if (text[at] != '.') return false;
    ++at;
  }
  return false;
}

int compareVersions(const std::vector<uint32_t>& left, const std::vector<uint32_t>& right) {
  const size_t count = std::max(left.size(), right.size());
  for (size_t i = 0; i < count; ++i) {
    const uint32_t a = i < left.size() ? left[i] : 0;
    const uint32_t b = i < right.size() ? right[i] : 0;
    // The first differing part decides: "2.10" against "2.9" gives 1 because 10 is greater than 9,
    // although as text it would sort first.
    if (a != b) return a < b ? -1 : 1;
  }
  return 0;
}

bool parseUtcTime(const std::string& text, int64_t& seconds) {
  // 2027-01-31T00:00:00Z
  constexpr const char* kShape = "dddd-dd-ddTdd:dd:ddZ";
  // The length equals that of kShape, which keeps the index into it in bounds below.
  if (text.size() != 20) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return false;
  }
  auto number = [&](size_t at, size_t count) {
    int value = 0;
    for (size_t i = at; i < at + count; ++i)
      value = value * 10 + (text[i] - '0');
    return value;
  };
  std::tm time{};
  // std::tm counts years from 1900 and months from 0, so 2027-01 becomes 127 and 0.
  time.tm_year = number(0, 4) - 1900;
  time.tm_mon = number(5, 2) - 1;
  time.tm_mday = number(8, 2);
  time.tm_hour = number(11, 2);
  time.tm_min = number(14, 2);
  time.tm_sec = number(17, 2);
  // Month "00" gives tm_mon -1 and passes here; timegm turns it into December of the year before,
  // and the final comparison refuses it. Second 60 is refused, so leap seconds cannot be written.
  if (time.tm_mon > 11 || time.tm_mday < 1 || time.tm_mday > 31 || time.tm_hour > 23 ||
      time.tm_min > 59 || time.tm_sec > 59)
    return false;
  // timegm normalises its argument in place, so the date as written is kept for the comparison. 31
  // February 2027 comes back as 3 March.
  const std::tm asked = time;
  seconds = static_cast<int64_t>(timegm(&time));
  // timegm moves 31 February into March; such a date is no date.
  return time.tm_mday == asked.tm_mday && time.tm_mon == asked.tm_mon;
}

}  // namespace vlm::substitute::modra
