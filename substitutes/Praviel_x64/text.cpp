// UTF-8 and UTF-16 conversions for profile texts: profiles carry UTF-16 (localized texts) and
// 8-bit texts that should be ASCII but in old files are often Latin-1 or UTF-8.
#include "substitutes/Praviel_x64/text.h"

#include <cstdint>

namespace vlm::praviel {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void appendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool isSurrogate(char32_t code) {
  return code >= 0xD800 && code <= 0xDFFF;
}

// Decodes one UTF-8 sequence at `at`; returns its code point and advances, or returns
// kReplacement and advances by one byte for a malformed, overlong or surrogate sequence.
char32_t decodeUtf8(const std::string& text, size_t& at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  size_t extra = 0;
  char32_t code = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, code = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, code = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, code = lead & 0x07, minimum = 0x10000;
  } else {
    ++at;
    return kReplacement;
  }
  if (at + extra >= text.size()) {
    ++at;
    return kReplacement;
  }
  for (size_t i = 1; i <= extra; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      ++at;
      return kReplacement;
    }
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || isSurrogate(code)) {
    ++at;
    return kReplacement;
  }
  at += extra + 1;
  return code;
}

}  // namespace

std::wstring utf16FromUtf8(const std::string& text) {
  std::wstring out;
  for (size_t at = 0; at < text.size();) {
    const char32_t code = decodeUtf8(text, at);
    if (code < 0x10000) {
      out += static_cast<wchar_t>(code);
      continue;
    }
    const char32_t offset = code - 0x10000;
    out += static_cast<wchar_t>(0xD800 + (offset >> 10));
    out += static_cast<wchar_t>(0xDC00 + (offset & 0x3FF));
  }
  return out;
}

std::string utf8FromWide(const std::wstring& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // wchar_t is signed on some targets; a negative unit is as invalid as one beyond U+10FFFF.
    const auto unit = static_cast<int64_t>(text[i]);
    if (unit < 0 || unit > 0x10FFFF) {
      appendUtf8(out, kReplacement);
      continue;
    }
    const auto code = static_cast<char32_t>(unit);
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size()) {
      const auto next = static_cast<int64_t>(text[i + 1]);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        appendUtf8(out, 0x10000 + ((code - 0xD800) << 10) + (static_cast<char32_t>(next) - 0xDC00));
        ++i;
        continue;
      }
    }
    appendUtf8(out, isSurrogate(code) ? kReplacement : code);
  }
  return out;
}

std::string utf8FromLegacy(const std::string& text) {
  bool valid = true;
  for (size_t at = 0; at < text.size() && valid;) {
    const size_t start = at;
    const char32_t code = decodeUtf8(text, at);
    // A replacement character that was really in the text is three bytes long.
    valid = code != kReplacement || at - start == 3;
  }
  if (valid) return text;
  std::string out;
  for (const char byte : text)
    appendUtf8(out, static_cast<uint8_t>(byte));
  return out;
}

}  // namespace vlm::praviel
