// Lower-case hex of bytes, for the substitutes that show digests and tokens as text.
#pragma once

#include <span>
#include <string>

namespace vlm::substitute {

inline std::string lowerHex(std::span<const unsigned char> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const unsigned char byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

}  // namespace vlm::substitute
