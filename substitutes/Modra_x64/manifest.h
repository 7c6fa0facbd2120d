// The signed update manifest: what the feed answers, and the checks that decide whether its offer
// is trusted. The feed's text is an envelope {"payload": base64 of the manifest's JSON text,
// "signature": base64 of the Ed25519 signature over exactly those bytes}. The manifest:
//   {"version": "2.1.0", "expires": "2027-01-31T00:00:00Z",
//    "options": {"settings-core-version": ..., "correction-data-version": ...},
//    "installer": {"url": ..., "name": "VelMora-2.1.0.run", "length": <bytes>,
//                  "sha256": <64 hex digits>}}
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vlm::substitute::modra {

// Deepest nesting of arrays and objects accepted in the envelope and in the manifest.
inline constexpr int kMaxManifestNesting = 8;
// Largest envelope text fetched.
inline constexpr int64_t kMaxManifestBytes = 64 * 1024;

struct Manifest {
  std::string version;
  std::string optionsText;  // compact JSON Object text; "{}" when the manifest has none
  int64_t expires = 0;      // seconds since 1970, UTC
  std::string installerUrl;
  std::string installerName;  // a plain file name, no folder
  int64_t installerLength = 0;
  std::string installerSha256;  // 64 lower-case hex digits
};

// The checks, in this order; the first that fails decides (an MDR_UPDATE_* code, 0 when all
// pass): a malformed envelope, a missing or wrong signature, a malformed manifest, an installer
// longer than maxInstallerBytes, an expiry at or before now, a version not newer than current.
int32_t readManifest(const std::string& envelope, const std::string& publicKeyPem, int64_t now,
                     const std::string& currentVersion, int64_t maxInstallerBytes,
                     Manifest& manifest);

// Dotted decimal version numbers ("2", "2.1.0"); false for anything else.
bool parseVersion(const std::string& text, std::vector<uint32_t>& parts);
// Compares numerically part by part, a missing part counting as 0 ("2.1" equals "2.1.0").
int compareVersions(const std::vector<uint32_t>& left, const std::vector<uint32_t>& right);
// "YYYY-MM-DDTHH:MM:SSZ" only; false for anything else.
bool parseUtcTime(const std::string& text, int64_t& seconds);

// Whether the text is a usable public key (Ed25519, PEM).
bool usablePublicKey(const std::string& publicKeyPem);

}  // namespace vlm::substitute::modra
