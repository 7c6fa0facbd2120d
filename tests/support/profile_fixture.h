// Small ICC profiles made in the tests with LittleCMS, to read back through the core.
#pragma once

#include <string>
#include <vector>

namespace vlm::testing {

// A localized description entry of a fixture profile.
struct DescriptionEntry {
  const char* language;
  const char* country;
  const wchar_t* text;
};

// Writes an sRGB profile of the given ICC version whose description is replaced by the entries
// (none: no description at all); version 2 writes a textDescription, version 4 a localized one.
// Creates the folder; false when LittleCMS fails.
bool writeFixtureProfile(const std::string& path, double version,
                         const std::vector<DescriptionEntry>& entries);

}  // namespace vlm::testing
