// The system-information library: this machine's OS kind, names, architecture and locale.
// Returned texts are NUL-terminated, owned by the library and stay valid until the next call of
// the same function on the same thread. For tests, a file "vosk.json" in the data root (an
// Object) replaces the answers its members name: "kind", "architecture" (Integer); "name",
// "nameShort", "edition", "spVersion", "localeName", "decimalSeparator" (String); "languages"
// (Array of String). It is read on every call; a file that does not parse to an Object, and a
// member of another kind, are ignored.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// 1 Windows, 2 macOS, 3 Linux: 3 here.
int32_t VoskGetOSKind(void);
// PRETTY_NAME of os-release, else the kernel's name and release ("Linux 6.1.0").
const char* VoskGetOSName(void);
// NAME of os-release, else its ID, else the kernel's name.
const char* VoskGetOSNameShort(void);
// VARIANT of os-release, else "".
const char* VoskGetOSEdition(void);
// "": there are no service packs here.
const char* VoskGetOSSPVersion(void);
// The OS's bit width: 64 or 32.
int32_t VoskGetOSArchitecture(void);
// The user's locale (LC_ALL, else LANG) as language-territory: "de_DE.UTF-8" gives "de-DE";
// "C", "POSIX", unset or malformed give "en-US".
const char* VoskGetLocaleName(void);
// The index-th of the user's preferred languages (LANGUAGE, a colon-separated list, then
// LC_ALL, LC_MESSAGES, LANG; language part only, each once); "" past the end or below 0.
const char* VoskEnumLocaleLanguage(int32_t index);
// The decimal separator of the user's numeric locale; "." when it cannot be determined.
const char* VoskGetLocaleDecimalSeparator(void);

#ifdef __cplusplus
}
#endif
