// libFuzzer target for kestrajson: any input either fails to parse with a message or parses;
// whatever parses and can be written must parse back to the same value and the same text.
#include "json/json.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using kestrajson::Kind;
using kestrajson::Value;

[[noreturn]] void fault(const char* what, const std::string& detail) {
  std::fprintf(stderr, "json_fuzz: %s: %s\n", what, detail.c_str());
  std::abort();
}

// Equal as operator== says, except that a whole-number Real comes back as the Integer its text
// spells (3.0 is written 3). Parsed values nest at most kMaxNestingDepth deep, so recursion is
// fine.
bool sameAfterRoundTrip(const Value& first, const Value& second) {
  if (first.isReal() && second.isInteger()) {
    return first.realValue() == static_cast<double>(second.intValue());
  }
  if (first.kind() != second.kind()) return false;
  if (first.isArray()) {
    if (first.size() != second.size()) return false;
    for (size_t i = 0; i < first.size(); ++i) {
      if (!sameAfterRoundTrip(first.at(i), second.at(i))) return false;
    }
    return true;
  }
  if (first.isObject()) {
    if (first.size() != second.size()) return false;
    auto other = second.members().begin();
    for (const auto& [key, value] : first.members()) {
      if (key != other->first || !sameAfterRoundTrip(value, other->second)) return false;
      ++other;
    }
    return true;
  }
  return first == second;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* begin = reinterpret_cast<const char*>(data);
  Value first;
  std::string error;
  if (!kestrajson::parse(begin, begin + size, first, error)) {
    if (error.empty()) fault("failed without a message", std::string(begin, size));
    return 0;
  }
  std::string text;
  if (!kestrajson::serialize(first, text, error)) return 0;  // an infinity read from 1e400

  Value second;
  if (!kestrajson::parse(text, second, error)) fault(error.c_str(), text);
  if (!sameAfterRoundTrip(first, second)) fault("value changed", text);
  std::string again;
  if (!kestrajson::serialize(second, again, error) || again != text) fault("text changed", text);

  // A changed copy leaves the parsed value as it was.
  Value copy = first;
  copy["\x01"] = 1;
  copy[0] = 2;
  std::string unchanged;
  if (!kestrajson::serialize(first, unchanged, error) || unchanged != text) {
    fault("copy changed the source", text);
  }
  return 0;
}
