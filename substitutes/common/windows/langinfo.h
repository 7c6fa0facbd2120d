// The user locale's decimal point for the Windows form's substitutes, asked of GetLocaleInfoEx
// (msvcrt has neither newlocale nor nl_langinfo). Only what the substitutes ask: a locale made
// from the user's settings ("") and its RADIXCHAR.
#pragma once
#include <windows.h>

#include <locale.h>

#include <string>

#include "platform/win32/wide.h"

using locale_t = struct vlm_locale*;
struct vlm_locale {
  std::string radix;
};
#ifndef LC_NUMERIC_MASK
#define LC_NUMERIC_MASK 1
#endif
#define RADIXCHAR 0x10000

inline locale_t newlocale(int, const char*, locale_t) {
  wchar_t point[8] = {};
  if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, point, 8) == 0) return nullptr;
  return new vlm_locale{vlm::sys::win32::narrow(point)};
}
inline const char* nl_langinfo_l(int, locale_t locale) {
  return locale ? locale->radix.c_str() : ".";
}
inline void freelocale(locale_t locale) {
  delete locale;
}
