// Text conversions between the library's UTF-8 texts and LittleCMS's wide texts, whose units
// are UTF-16 code units in the profile file.
#pragma once

#include <string>

namespace vlm::praviel {

// UTF-8 to UTF-16 code units, one per wchar_t (characters beyond the BMP as surrogate pairs, so
// every LittleCMS writes them unchanged). Malformed bytes become U+FFFD.
std::wstring utf16FromUtf8(const std::string& text);
// Wide text (UTF-16 units or whole code points, as LittleCMS reads them) to UTF-8. Lone
// surrogates and values beyond U+10FFFF become U+FFFD.
std::string utf8FromWide(const std::wstring& text);
// `text` when it is valid UTF-8, else its bytes read as Latin-1 (what old profiles hold).
std::string utf8FromLegacy(const std::string& text);

}  // namespace vlm::praviel
