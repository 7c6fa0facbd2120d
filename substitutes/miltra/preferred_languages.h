// The user's preferred languages from the locale settings, shared by the localisation and the
// system-information substitutes so both answer the same order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vlm::substitute {

// The language part of a locale name: the text before the first '_', '.', '@' or '-'; "" for
// "C" and "POSIX" (which name no language).
std::string languagePart(std::string_view locale);

// LANGUAGE (a colon-separated list), then LC_ALL, LC_MESSAGES and LANG, each reduced to its
// language part; empty parts skipped, each language listed once, in that order. Read from the
// environment on every call.
std::vector<std::string> preferredLanguages();

}  // namespace vlm::substitute
