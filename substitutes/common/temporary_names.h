// How replaceFile names its temporaries, shared by its POSIX and Windows forms so that each
// cleanup finds what either form's writers leave.
#pragma once

#include <string>
#include <string_view>

namespace vlm::substitute::detail {

// Six letters or digits, as mkstemp makes them (so leftovers of the writers before this one
// match too).
std::string temporarySuffix();
// Whether name is target + "." + such a suffix.
bool isTemporaryName(std::string_view name, std::string_view target);

}  // namespace vlm::substitute::detail
