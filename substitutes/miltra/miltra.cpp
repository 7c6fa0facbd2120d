// The localisation library: the user's preferred language among the ones a caller offers,
// answered through the bridge convention (promise id, response in PontelHelper).
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "platform/PontelHelper.h"
#include "substitutes/miltra/preferred_languages.h"

#pragma GCC visibility push(default)
#include "platform/libmiltra.h"
#pragma GCC visibility pop

namespace {

// Answers with the first of the user's preferred languages that the caller's comma-separated list
// contains, or with the caller's fallback. SystemPreferredLanguage parses the params,
// chooseLanguage splits and compares, and the result goes out as a JSON envelope under a new
// promise id. The split entries are views into the request's text, which must outlive them.
constexpr int32_t kStatusOk = 200;

std::string_view trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool sameLanguage(std::string_view a, std::string_view b) {
  // Folds ASCII letters only and compares whole tags: "en-US" equals "EN-us", but "en" does not
  // match "en-US".
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::vector<std::string_view> splitResources(std::string_view list) {
  std::vector<std::string_view> resources;
  while (true) {
    const size_t comma = list.find(',');
    // Without a further comma the count is npos, which takes the rest of the list. Blank entries
    // are dropped: "en-US, ,de" gives two.
    const std::string_view entry = trimmed(list.substr(0, comma));
    if (!entry.empty()) resources.push_back(entry);
    if (comma == std::string_view::npos) return resources;
    list.remove_prefix(comma + 1);
  }
}

std::string chooseLanguage(const std::string& resourceList, const std::string& fallback) {
  const std::vector<std::string_view> resources = splitResources(resourceList);
  // The user's order decides, not the caller's: preferences de, en against "EN,DE" give "DE", in
  // the caller's spelling.
  for (const std::string& language : vlm::substitute::preferredLanguages()) {
    for (const std::string_view resource : resources) {
      if (sameLanguage(language, resource)) return std::string(resource);
    }
  }
  return fallback;
}

}  // namespace

extern "C" uint32_t SystemPreferredLanguage(const char* /*info*/, const char* /*extra*/,
                                            const char* params, const char* /*body*/) {
  const uint32_t id = PontelHelperCreatePromiseID();
  // A params text that does not parse leaves no members to read: the fallback of "" answers.
  kestrajson::Value request;
  std::string error;
  if (!kestrajson::parse(params ? params : "", request, error)) request = kestrajson::Value();

  kestrajson::Value envelope;
  envelope["error"] = kestrajson::Value();
  envelope["value"] =
      chooseLanguage(request.get("resources").asText(), request.get("fallback").asText());
  // The response is stored before the id is returned, so it is already there when the caller
  // learns the id.
  PontelHelperSetResponse(id, kStatusOk, kestrajson::toText(envelope).c_str());
  return id;
}
