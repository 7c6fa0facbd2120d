// The devices description: JSON text to State and back (the members are listed in devices.h).
#pragma once

#include <string>
#include <string_view>

#include "substitutes/devices/state.h"

namespace vlm::devices {

// Reads a whole description. Missing members keep their defaults; an unknown member, a value of
// the wrong kind or out of its range fails the whole text with a message naming the member
// ("monitors[0].gains.red: ..."), and target is left unchanged.
bool parseDescription(std::string_view text, State& target, std::string& error);

// The compact JSON text of the state; memory-only fields (shown patch, run state) are left out.
std::string describe(const State& state);

}  // namespace vlm::devices
