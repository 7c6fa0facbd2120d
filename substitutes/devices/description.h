// The devices description: JSON text to State and back (the members are listed in devices.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "substitutes/devices/state.h"

namespace vlm::devices {

// Reads a whole description. Missing members keep their defaults; an unknown member, a value of
// the wrong kind or out of its range fails the whole text with a message naming the member
// ("monitors[0].gains.red: ..."), and target is left unchanged.
bool parseDescription(std::string_view text, State& target, std::string& error);

// The compact JSON text of the state; memory-only fields (shown patch, run state) are left out.
std::string describe(const State& state);

enum class FieldKind { Flag, Integer, Real, Text, Other };

// One leaf member of the description as the reader checks it, for tests that go over them all.
struct DescriptionField {
  std::string path;  // as messages name it, in the lists' first elements: "monitors[0].gains.red"
  FieldKind kind;    // Other: a value of a shape of its own (names, tone curve, monitor)
  double low = 0.0;  // Integer, Real: the range; Text: 1 to high bytes
  double high = 0.0;
  bool nullable = false;  // null reads as absent (otherwise null is refused)
};

// The leaves in reading order; ranges that follow other members (the gains follow
// "gainRange") as for a monitor of default members.
VLM_DEVICES_API std::vector<DescriptionField> descriptionFields();

}  // namespace vlm::devices
