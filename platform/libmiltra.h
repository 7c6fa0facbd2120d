// The localisation library, loaded at run time from the plug-ins folder
// (com.orvane.framework.miltra/linux.x86_64/libmiltra.so).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A bridge command: four NUL-terminated JSON texts (null counts as ""), the promise id back,
// and the response {"error":null,"value":"<code>"} with status 200 set in PontelHelper before
// it returns. params members: "resources" (String, comma-separated language codes) and
// "fallback" (String, default ""). The code is the first of the user's preferred languages
// (LANGUAGE, a colon-separated list, then LC_ALL, LC_MESSAGES, LANG, each reduced to its
// language part; "C" and "POSIX" skipped) that is among the resources, compared without regard
// to letter case and answered as the resources spell it; else the fallback. A params text that
// does not parse counts as {}.
uint32_t SystemPreferredLanguage(const char* info, const char* extra, const char* params,
                                 const char* body);

typedef uint32_t (*SystemPreferredLanguage_fn)(const char* info, const char* extra,
                                               const char* params, const char* body);

#ifdef __cplusplus
}
#endif
