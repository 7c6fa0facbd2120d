// Whole files for tests that set up a data root by hand: registry files, templates, settings.
#pragma once

#include <string>

namespace vlm::testing {

// Writes text as the file's whole content, creating the missing folders on the way.
void writeTextFile(const std::string& path, const std::string& text);
// The file's whole content; empty when it cannot be read.
std::string readTextFile(const std::string& path);

}  // namespace vlm::testing
