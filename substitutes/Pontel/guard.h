// The checks a request to the host passes: the per-run secrets and their constant-time
// comparison, the Host and Origin a page on this machine sends, the nesting of JSON texts, and
// which files below the HTML folder a path may reach.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pontel {

// 128 random bits as 32 lower-case hexadecimal digits; "" when no randomness is available.
std::string randomToken();
// Equal texts, in time that depends only on the length (which is public).
bool sameToken(std::string_view given, std::string_view expected);

// "127.0.0.1:PORT" or "localhost:PORT" (host name in any letter case): the host's own address.
bool ownHost(std::string_view host, int port);
// "http://127.0.0.1:PORT" or "http://localhost:PORT".
bool ownOrigin(std::string_view origin, int port);
// Every value of the named cookie in a Cookie header, in the order sent. A page on another port
// of this address can set a cookie of the same name with a longer path, which the browser sends
// first, so no single value is the one to trust.
std::vector<std::string> cookieValues(std::string_view header, std::string_view name);
// Whether any of the values is the expected secret. Every value is compared, each in constant
// time, so the answer does not tell which one matched.
bool anySameToken(const std::vector<std::string>& given, std::string_view expected);

enum class Lookup { Found, Missing, Refused };
// Maps a request to a file inside root (a real path, no trailing separator). target is the raw
// request target, path its decoded path. Refused for encoded separators or zero bytes, a
// backslash, "." or ".." segments, and anything that resolves (through symlinks) outside root;
// Missing when no regular file is there. "/" is indexFile. file receives the real path.
Lookup resolveFile(const std::string& root, const std::string& indexFile, std::string_view target,
                   const std::string& path, std::string& file);

// The Content-Type for a file name's extension.
const char* contentType(const std::string& file);

}  // namespace pontel
