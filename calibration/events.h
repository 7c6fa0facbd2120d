// How the calibration commands report to the user interface: an event logged as
// "EVENT  - <name> - ..." just before it is dispatched, and result codes written as the
// interface expects them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/PontelHelper.h"

namespace vlm {

// A code in lower-case hexadecimal without leading zeros, as printf "%x" writes it.
inline std::string hexCode(uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(code));
  return text;
}

// Dispatches the event; the caller has logged its "EVENT  - " line.
inline void sendEvent(const char* name, const std::string& payload) {
  PontelHelperDispatchEvent(name, payload.c_str());
}

}  // namespace vlm
