// Request checks. The Host check stops pages of other sites reaching us through a name that
// resolves to 127.0.0.1; the Origin check and the cookie's SameSite stop them posting to us.
#include "substitutes/Pontel/guard.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cctype>
#include <string>

#include "substitutes/Pontel/platform.h"
#include "substitutes/common/hex.h"

namespace pontel {

namespace {

// Decides whether a request comes from the host's own pages and which file it may have. Secrets
// are made by randomToken() and compared by sameToken(), directly or over all cookie values; Host
// and Origin share one address check. resolveFile() works in stages: it tests the raw target, then
// the decoded path segment by segment, then the real path after links are followed.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// "NAME:PORT" with NAME 127.0.0.1 or localhost.
bool ownAuthority(std::string_view authority, int port) {
  // For port 8080 the text must end in ":8080" with a name before it, so ":8080" alone fails, as
  // does an address without a port.
  const std::string suffix = ":" + std::to_string(port);
  if (authority.size() <= suffix.size() || !authority.ends_with(suffix)) return false;
  const std::string_view name = authority.substr(0, authority.size() - suffix.size());
  return name == "127.0.0.1" || equalsIgnoringCase(name, "localhost");
}

bool hasEncodedSeparator(std::string_view target) {
  // The bound leaves room for two digits after the percent sign, so a cut-off "%2" at the end is
  // not read past.
  for (size_t i = 0; i + 2 < target.size(); ++i) {
    if (target[i] != '%') continue;
    const std::string code{
        static_cast<char>(std::tolower(static_cast<unsigned char>(target[i + 1]))),
        static_cast<char>(std::tolower(static_cast<unsigned char>(target[i + 2])))};
    if (code == "2f" || code == "5c" || code == "00") return true;
  }
  return false;
}

}  // namespace

std::string randomToken() {
  unsigned char bytes[16];
  // The empty text is matched by nothing, because sameToken() rejects an empty expected value; a
  // failed generator thus locks requests out.
  if (RAND_bytes(bytes, sizeof bytes) != 1) return "";
  return vlm::substitute::lowerHex(bytes);
}

bool sameToken(std::string_view given, std::string_view expected) {
  if (expected.empty() || given.size() != expected.size()) return false;
  return CRYPTO_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

bool ownHost(std::string_view host, int port) {
  return ownAuthority(host, port);
}

bool ownOrigin(std::string_view origin, int port) {
  constexpr std::string_view kScheme = "http://";
  return origin.starts_with(kScheme) && ownAuthority(origin.substr(kScheme.size()), port);
}

std::vector<std::string> cookieValues(std::string_view header, std::string_view name) {
  std::vector<std::string> values;
  size_t start = 0;
  while (start < header.size()) {
    size_t end = header.find(';', start);
    if (end == std::string_view::npos) end = header.size();
    std::string_view pair = header.substr(start, end - start);
    while (!pair.empty() && pair.front() == ' ')
      pair.remove_prefix(1);
    // The "=" must follow the name directly: looking for "sid" in "sid=a; sid2=b" gives only "a".
    // The size test keeps the index inside the pair.
    if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=')
      values.emplace_back(pair.substr(name.size() + 1));
    start = end + 1;
  }
  return values;
}

bool anySameToken(const std::vector<std::string>& given, std::string_view expected) {
  // sameToken() stands left of the "or", so it still runs after a match was found.
  bool found = false;
  for (const std::string& value : given)
    found = sameToken(value, expected) || found;
  return found;
}

Lookup resolveFile(const std::string& root, const std::string& indexFile, std::string_view target,
                   const std::string& path, std::string& file) {
  // Only the part before "?" is tested, so encoded slashes in a query are allowed.
  const std::string_view rawPath = target.substr(0, target.find('?'));
  if (hasEncodedSeparator(rawPath)) return Lookup::Refused;
  if (path.empty() || path.front() != '/' || path.find('\\') != std::string::npos ||
      path.find('\0') != std::string::npos)
    return Lookup::Refused;
  std::string relative;
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return Lookup::Refused;
    // Empty segments are dropped, so "/a//b/" becomes "/a/b".
    if (!segment.empty()) relative += "/" + segment;
    start = end + 1;
  }
  if (relative.empty()) relative = "/" + indexFile;
  std::optional<std::string> resolved = platform::realFile(root + relative);
  if (!resolved) return Lookup::Missing;
  file = std::move(*resolved);
  // The added slash matters: with root "/srv/html", a link to "/srv/html-old/x" would pass a plain
  // prefix test. file is already set at this point, so callers may use it only on Found.
  if (!file.starts_with(root + "/")) return Lookup::Refused;
  return platform::regularFile(file) ? Lookup::Found : Lookup::Missing;
}

const char* contentType(const std::string& file) {
  struct Type {
    const char* extension;
    const char* type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
  };
  // Endings are compared with their dot and in exact case, so "A.PNG" gets the general binary type
  // below.
  for (const Type& row : kTypes) {
    if (file.ends_with(row.extension)) return row.type;
  }
  return "application/octet-stream";
}

}  // namespace pontel
