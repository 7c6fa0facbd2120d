// The registry's texts in `reg export`'s form (registry_text.h).
#include "platform/common/registry_text.h"

#include <cstdint>
#include <cstdio>

namespace vlm::sys::registry_text {
namespace {

constexpr size_t kHexLineWidth = 80;

}  // namespace

std::string utf16ToUtf8(std::string_view bytes) {
  std::string text;
  // Reads one little-endian unit; the caller must make sure that i + 1 is inside bytes. The casts
  // through unsigned char keep a byte such as 0xE9 from being sign-extended.
  auto unitAt = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) |
           (static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8);
  };
  // An odd last byte is dropped. A NUL unit is converted like any other, so a stored terminator
  // stays in the result.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    uint32_t code = unitAt(i);
    if (code >= 0xD800 && code < 0xE000) {
      // A pair needs a high surrogate first and a whole low one after it; i + 3 keeps the second
      // read in range.
      const bool paired = code < 0xDC00 && i + 3 < bytes.size() && unitAt(i + 2) >= 0xDC00 &&
                          unitAt(i + 2) < 0xE000;
      if (!paired) {
        text += '?';
        // Only the lone surrogate is consumed, so the unit after it is decoded on its own.
        continue;
      }
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      code = 0x10000 + ((code - 0xD800) << 10) + (unitAt(i + 2) - 0xDC00);
      i += 2;
    }
    if (code < 0x80) {
      text += static_cast<char>(code);
    } else if (code < 0x800) {
      text += static_cast<char>(0xC0 | (code >> 6));
      text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      text += static_cast<char>(0xE0 | (code >> 12));
      text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | (code >> 18));
      text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return text;
}

std::string utf8ToUtf16(std::string_view text) {
  std::string bytes;
  auto unit = [&](uint32_t value) {
    bytes += static_cast<char>(value & 0xFF);
    bytes += static_cast<char>(value >> 8);
  };
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // Length 0 marks a byte that cannot lead: a continuation byte, C0, C1, or F5 and above.
    const size_t length = lead < 0x80                   ? 1
                          : lead >= 0xC2 && lead < 0xE0 ? 2
                          : lead >= 0xE0 && lead < 0xF0 ? 3
                          : lead >= 0xF0 && lead < 0xF5 ? 4
                                                        : 0;
    uint32_t code = length == 1   ? lead
                    : length == 2 ? lead & 0x1F
                    : length == 3 ? lead & 0x0F
                                  : lead & 0x07;
    // A sequence cut off by the end of text fails here, before the loop could read past it.
    bool valid = length > 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are no valid UTF-8 either.
    valid = valid && !(length == 3 && code < 0x800) && !(length == 4 && code < 0x10000) &&
            !(code >= 0xD800 && code < 0xE000) && code <= 0x10FFFF;
    if (!valid) {
      unit(0xFFFD);
      // Skipping one byte, not the whole length, keeps what follows: E2 82 41 becomes U+FFFD,
      // U+FFFD, "A".
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      // U+1F600 leaves 0xF600, whose upper bits give D83D and lower ten bits DE00.
      unit(0xD800 + ((code - 0x10000) >> 10));
      unit(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      unit(code);
    }
    i += length;
  }
  return bytes;
}

// MultiString is left out because its data carries its own NULs, and valueLine must not add
// another.
bool isTextType(RegistryType type) {
  return type == RegistryType::String || type == RegistryType::ExpandString;
}

// Line breaks and NULs pass through unchanged, which is why valueLine checks the data before
// quoting it.
std::string quoted(const std::string& text) {
  std::string result = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') result += '\\';
    result += c;
  }
  return result + '"';
}

std::string valueLine(const RegistryValue& value) {
  std::string line = value.name.empty() ? "@" : quoted(value.name);
  line += '=';
  // A text holding a NUL or a line break cannot be a quoted line of this file.
  if (value.type == RegistryType::String &&
      value.data.find_first_of(std::string_view("\0\r\n", 3)) == std::string::npos)
    return line + quoted(value.data);
  // A Dword whose data is not four bytes long falls through to the hex form, which keeps its bytes
  // as they are.
  if (value.type == RegistryType::Dword && value.data.size() == 4) {
    uint32_t number = 0;
    // The data is little-endian, so the last byte goes in first: 78 56 34 12 becomes
    // dword:12345678.
    for (int i = 3; i >= 0; --i)
      number = (number << 8) | static_cast<unsigned char>(value.data[static_cast<size_t>(i)]);
    char digits[16];
    std::snprintf(digits, sizeof digits, "dword:%08x", number);
    return line + digits;
  }
  char prefix[24];
  if (value.type == RegistryType::Binary) {
    std::snprintf(prefix, sizeof prefix, "hex:");
  } else {
    std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<uint32_t>(value.type));
  }
  line += prefix;
  std::string bytes = value.data;
  // The NUL is added before the conversion, so it comes out as two zero bytes: "a" gives
  // 61,00,00,00.
  if (isTextType(value.type)) bytes = utf8ToUtf16(value.data + '\0');
  if (value.type == RegistryType::MultiString) bytes = utf8ToUtf16(value.data);
  // Wrapped as `reg export` wraps: no line longer than 80 columns, the rest indented by two.
  size_t lineStart = 0;
  // Empty data leaves the line ending at its prefix, for example "hex:".
  for (size_t i = 0; i < bytes.size(); ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(bytes[i]));
    if (i > 0) {
      // The comma goes in before the width check, so a wrapped line ends in ",\" and the next one
      // starts with a byte.
      line += ',';
      if (line.size() - lineStart + 4 > kHexLineWidth) {  // room for "xx," and "\\"
        line += "\\\n  ";
        // The two blanks count towards the width, so a continuation line holds 25 bytes: 2 + 25 *
        // 3 = 77 columns, then the backslash.
        lineStart = line.size() - 2;
      }
    }
    line += byte;
  }
  return line;
}

}  // namespace vlm::sys::registry_text
