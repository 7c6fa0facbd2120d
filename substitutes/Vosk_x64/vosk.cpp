// The system-information library: this machine's OS kind, names, architecture and locale, each
// replaceable for tests by the data root's vosk.json.
#include <langinfo.h>
#include <locale.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "substitutes/common/data_root.h"
#include "substitutes/miltra/preferred_languages.h"

#pragma GCC visibility push(default)
#include "platform/libVosk_x64.h"
#pragma GCC visibility pop

namespace {

// Answers each exported query afresh: it looks for an override in vosk.json first and otherwise
// asks os-release, uname or the environment's locale settings. Nothing parsed is cached, so an
// edit to vosk.json shows at the next call. Text results pass through a per-thread string owned by
// the exported function, so a returned pointer holds until that same function is called again on
// that thread, while results of different functions can be held side by side.
constexpr int32_t kLinux = 3;
constexpr const char* kDefaultLocale = "en-US";
constexpr const char* kDefaultSeparator = ".";

// The data root's vosk.json as an Object; Null when absent or damaged.
kestrajson::Value overrides() {
  std::ifstream file(vlm::substitute::dataRoot() + "/vosk.json", std::ios::binary);
  if (!file) return {};
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  kestrajson::Value parsed;
  std::string error;
  if (!kestrajson::parse(text, parsed, error) || !parsed.isObject()) return {};
  return parsed;
}

// A member of the wrong type counts as absent, so a number under a text key falls back to the
// machine's own value. An empty string is still an override.
std::optional<std::string> overrideText(std::string_view key) {
  const kestrajson::Value all = overrides();
  const kestrajson::Value& member = all.get(key);
  if (!member.isString()) return std::nullopt;
  return member.textValue();
}

std::optional<int32_t> overrideInteger(std::string_view key) {
  const kestrajson::Value all = overrides();
  const kestrajson::Value& member = all.get(key);
  if (!member.isInteger()) return std::nullopt;
  return member.asInt();
}

// One value of an os-release line: quotes removed, backslash escapes resolved.
std::string releaseValue(std::string_view raw) {
  // Only a matching pair of quotes is stripped; anything else comes back unchanged, backslashes
  // included. The size test keeps a lone quote from being taken for both ends.
  if (raw.size() < 2 || (raw.front() != '"' && raw.front() != '\'') || raw.back() != raw.front()) {
    return std::string(raw);
  }
  const bool doubleQuoted = raw.front() == '"';
  raw = raw.substr(1, raw.size() - 2);
  std::string value;
  for (size_t i = 0; i < raw.size(); ++i) {
    // Skips the backslash and keeps the character after it, so "A \"B\"" gives A "B". Within
    // single quotes a backslash is literal, and one at the very end is kept.
    if (doubleQuoted && raw[i] == '\\' && i + 1 < raw.size()) ++i;
    value += raw[i];
  }
  return value;
}

// The fields of /etc/os-release, else /usr/lib/os-release; empty when neither reads.
std::map<std::string, std::string> osRelease() {
  std::map<std::string, std::string> fields;
  // The first file that opens is the sole source, even if it lacks a wanted field; the two are not
  // merged.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream file(path);
    if (!file) continue;
    std::string line;
    while (std::getline(file, line)) {
      const size_t equals = line.find('=');
      if (line.empty() || line.front() == '#' || equals == std::string::npos) continue;
      std::string_view value(line);
      value.remove_prefix(equals + 1);
      // Trailing blanks and a carriage return must go before releaseValue runs, since it expects
      // the closing quote to be the last character.
      while (!value.empty() && (value.back() == ' ' || value.back() == '\r'))
        value.remove_suffix(1);
      // A key that appears twice keeps its last value.
      fields[line.substr(0, equals)] = releaseValue(value);
    }
    return fields;
  }
  return fields;
}

std::string releaseField(const char* key) {
  const auto fields = osRelease();
  const auto found = fields.find(key);
  return found == fields.end() ? std::string() : found->second;
}

struct Kernel {
  std::string name, release, machine;
};

// If uname fails, all three strings are empty, which the callers treat as unknown.
Kernel kernel() {
  utsname info{};
  if (uname(&info) != 0) return {};
  return {info.sysname, info.release, info.machine};
}

// Without PRETTY_NAME the kernel's name and release are joined, as in "Linux 6.1.0"; the release
// test avoids a trailing space.
std::string realOsName() {
  if (std::string pretty = releaseField("PRETTY_NAME"); !pretty.empty()) return pretty;
  const Kernel system = kernel();
  if (system.release.empty()) return system.name;
  return system.name + " " + system.release;
}

std::string realOsNameShort() {
  if (std::string name = releaseField("NAME"); !name.empty()) return name;
  if (std::string id = releaseField("ID"); !id.empty()) return id;
  return kernel().name;
}

int32_t realArchitecture() {
  // The OS's width, not the process's: a 32-bit build on a 64-bit kernel still answers 64.
  if (kernel().machine.find("64") != std::string::npos) return 64;
  // Reached for machine names such as "i686", or an empty one after a failed uname; the pointer
  // size then decides.
  return sizeof(void*) == 8 ? 64 : 32;
}

bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isLetterOrDigit(char c) {
  return isLetter(c) || (c >= '0' && c <= '9');
}

// True for empty text, so callers check for emptiness themselves.
bool allOf(std::string_view text, bool (*test)(char)) {
  for (const char c : text) {
    if (!test(c)) return false;
  }
  return true;
}

std::string realLocaleName() {
  const char* setting = std::getenv("LC_ALL");
  // An empty LC_ALL counts as unset and lets LANG decide.
  if (!setting || !*setting) setting = std::getenv("LANG");
  if (!setting) return kDefaultLocale;
  std::string_view name(setting);
  // Cuts the encoding and modifier: "de_DE.UTF-8" becomes "de_DE", which ends as "de-DE" once
  // language and territory are rejoined with a hyphen.
  name = name.substr(0, name.find_first_of(".@"));
  const std::string language = vlm::substitute::languagePart(name);
  if (language.empty() || !allOf(language, isLetter)) return kDefaultLocale;
  if (language.size() == name.size()) return language;
  // The extra one steps over the separator; the size comparison above has already handled a name
  // with no territory.
  const std::string_view territory = name.substr(language.size() + 1);
  if (territory.empty() || !allOf(territory, isLetterOrDigit)) return kDefaultLocale;
  return language + "-" + std::string(territory);
}

std::string realDecimalSeparator() {
  // The empty name makes newlocale read the environment. A separate locale object leaves the
  // process-wide locale untouched, which matters to a host that formats numbers on other threads.
  const locale_t numeric = newlocale(LC_NUMERIC_MASK, "", locale_t{});
  if (numeric == locale_t{}) return kDefaultSeparator;
  const char* radix = nl_langinfo_l(RADIXCHAR, numeric);
  // Copied before freelocale, because the radix text may belong to the locale being freed.
  std::string separator = radix && *radix ? radix : kDefaultSeparator;
  freelocale(numeric);
  return separator;
}

std::vector<std::string> languages() {
  // Held by value, since the object overrides() returns is gone after this statement.
  const kestrajson::Value listed = overrides().get("languages");
  if (!listed.isArray()) return vlm::substitute::preferredLanguages();
  std::vector<std::string> result;
  for (const kestrajson::Value& element : listed.elements()) {
    // Elements that aren't text are dropped and later ones move up: in ["de", 5, "fr"], index 1 is
    // "fr". An empty array gives an empty list, not the machine's languages.
    if (element.isString()) result.push_back(element.textValue());
  }
  return result;
}

// Keeps text in the calling function's own per-thread slot and hands out its characters.
const char* keep(std::string& slot, std::string text) {
  slot = std::move(text);
  return slot.c_str();
}

// The override when vosk.json names one, else what this machine reports (asked only then).
template <typename Real>
std::string textOr(const char* key, Real real) {
  // The choice rests on presence, not content, so an empty override can simulate a machine that
  // reports nothing.
  std::optional<std::string> chosen = overrideText(key);
  return chosen ? std::move(*chosen) : real();
}

}  // namespace

extern "C" {

int32_t VoskGetOSKind(void) {
  return overrideInteger("kind").value_or(kLinux);
}

const char* VoskGetOSName(void) {
  thread_local std::string slot;
  return keep(slot, textOr("name", realOsName));
}

const char* VoskGetOSNameShort(void) {
  thread_local std::string slot;
  return keep(slot, textOr("nameShort", realOsNameShort));
}

const char* VoskGetOSEdition(void) {
  thread_local std::string slot;
  return keep(slot, textOr("edition", [] { return releaseField("VARIANT"); }));
}

const char* VoskGetOSSPVersion(void) {
  thread_local std::string slot;
  // No machine source is consulted here; without an override the answer is empty.
  return keep(slot, overrideText("spVersion").value_or(std::string()));
}

int32_t VoskGetOSArchitecture(void) {
  // value_or evaluates its argument first, so uname runs even when the override wins.
  return overrideInteger("architecture").value_or(realArchitecture());
}

const char* VoskGetLocaleName(void) {
  thread_local std::string slot;
  return keep(slot, textOr("localeName", realLocaleName));
}

const char* VoskEnumLocaleLanguage(int32_t index) {
  thread_local std::string slot;
  const std::vector<std::string> list = languages();
  // An index out of range yields an empty string, never null, so a caller can count up from 0
  // until one appears. The list is rebuilt at each call.
  if (index < 0 || static_cast<size_t>(index) >= list.size()) return keep(slot, {});
  return keep(slot, list[static_cast<size_t>(index)]);
}

const char* VoskGetLocaleDecimalSeparator(void) {
  thread_local std::string slot;
  return keep(slot, textOr("decimalSeparator", realDecimalSeparator));
}

}  // extern "C"
