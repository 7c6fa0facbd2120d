// The user's preferred languages, in the order gettext consults the locale variables.
#include "substitutes/miltra/preferred_languages.h"

#include <algorithm>
#include <cstdlib>

namespace vlm::substitute {

namespace {

// A repeated language keeps its first position: LANGUAGE "de:en" with LANG "en_US.UTF-8" gives de,
// en.
void addLanguage(std::string_view locale, std::vector<std::string>& languages) {
  std::string language = languagePart(locale);
  if (language.empty()) return;
  if (std::find(languages.begin(), languages.end(), language) != languages.end()) return;
  languages.push_back(std::move(language));
}

// The view points into the environment itself, so it holds only until that variable changes. Unset
// reads as empty, since a view cannot be built from null.
std::string_view environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

std::string languagePart(std::string_view locale) {
  // Cut before comparing, so "C.UTF-8" counts as "C" too; with no separator, npos keeps the whole
  // name.
  const std::string_view language = locale.substr(0, locale.find_first_of("_.@-"));
  if (language == "C" || language == "POSIX") return {};
  return std::string(language);
}

std::vector<std::string> preferredLanguages() {
  std::vector<std::string> languages;
  std::string_view list = environment("LANGUAGE");
  while (!list.empty()) {
    const size_t colon = list.find(':');
    addLanguage(list.substr(0, colon), languages);
    // After the last entry, npos + 1 would wrap to 0, remove nothing and loop forever.
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    addLanguage(environment(name), languages);
  return languages;
}

}  // namespace vlm::substitute
