// Text conversions between the library's UTF-8 texts and LittleCMS's wide texts, whose units
// are UTF-16 code units in the profile file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vlm::praviel {

// UTF-8 to UTF-16 code units, one per wchar_t (characters beyond the BMP as surrogate pairs, so
// every LittleCMS writes them unchanged). Malformed bytes become U+FFFD.
std::wstring utf16FromUtf8(const std::string& text);
// Wide text (UTF-16 units or whole code points, as LittleCMS reads them) to UTF-8. Lone
// surrogates and values beyond U+10FFFF become U+FFFD.
std::string utf8FromWide(const std::wstring& text);
// `text` when it is valid UTF-8, else its bytes read as Latin-1 (what old profiles hold).
std::string utf8FromLegacy(const std::string& text);
// The 7-bit form of a UTF-8 text: ASCII characters kept, every other character (and every
// malformed byte) one '?'.
std::string asciiFromUtf8(const std::string& text);

// A whole version-2 textDescriptionType tag ('desc') for a UTF-8 text: the ASCII part in its
// 7-bit form, the Unicode part as UTF-16 (big-endian, with its terminator) and an empty
// ScriptCode part, padded to a multiple of four bytes.
std::vector<uint8_t> textDescriptionTag(const std::string& text);
// The Unicode part of a textDescriptionType tag's raw bytes (type signature first), as UTF-8 up
// to its first zero unit; nothing when the tag is too short for it (or for the units it claims)
// or the part is empty.
std::optional<std::string> textDescriptionUnicode(const std::vector<uint8_t>& tag);

// One entry of a multiLocalizedUnicodeType tag: its codes (two ASCII letters each, the first in
// the high byte) and its text as UTF-8 up to its first zero unit.
struct LocalizedText {
  uint16_t language;
  uint16_t country;
  std::string text;
};
// The entries of a multiLocalizedUnicodeType tag's raw bytes (type signature first), in record
// order; nothing when a record or its text lies outside the tag. Read here rather than through
// LittleCMS, whose reader joins surrogate pairs but keeps the unit count, leaving a stray unit
// after each character beyond the BMP.
std::optional<std::vector<LocalizedText>> multiLocalizedTexts(const std::vector<uint8_t>& tag);

}  // namespace vlm::praviel
