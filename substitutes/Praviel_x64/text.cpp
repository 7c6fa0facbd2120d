// UTF-8 and UTF-16 conversions for profile texts: profiles carry UTF-16 (localized texts) and
// 8-bit texts that should be ASCII but in old files are often Latin-1 or UTF-8.
#include "substitutes/Praviel_x64/text.h"

#include <cstdint>

namespace vlm::praviel {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr uint32_t kTextDescriptionSignature = 0x64657363;  // 'desc'
// After the ASCII part: Unicode language code and count (4 bytes each); after the Unicode
// units: ScriptCode code (2), count (1) and its fixed 67 bytes.
constexpr size_t kScriptCodeSize = 2 + 1 + 67;

void putBigEndian(std::vector<uint8_t>& out, uint32_t value, size_t bytes) {
  for (size_t i = bytes; i-- > 0;)
    out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint32_t bigEndianAt(const std::vector<uint8_t>& bytes, size_t at, size_t count) {
  uint32_t value = 0;
  for (size_t i = 0; i < count; ++i)
    value = (value << 8) | bytes[at + i];
  return value;
}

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

// Whether the Unicode units are only the ASCII part's bytes widened one by one (zero- or
// sign-extended), as writers make it from an 8-bit text: such a part holds nothing the ASCII
// part lacks, and the sign-extended form would read as halfwidth forms.
bool widensAsciiPart(const std::vector<uint8_t>& tag, const std::wstring& units) {
  const uint64_t asciiCount = bigEndianAt(tag, 8, 4);
  if (asciiCount < units.size()) return false;
  for (size_t i = 0; i < units.size(); ++i) {
    const uint8_t byte = tag[12 + i];
    const auto unit = static_cast<uint32_t>(units[i]);
    const uint32_t signExtended = byte < 0x80 ? byte : 0xFF00u | byte;
    if (unit != byte && unit != signExtended) return false;
  }
  return asciiCount == units.size() || tag[12 + units.size()] == 0;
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

std::string asciiFromUtf8(const std::string& text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const char32_t code = decodeUtf8(text, at);
    out += code < 0x80 ? static_cast<char>(code) : '?';
  }
  return out;
}

// LittleCMS writes this tag from one text for both parts (and reads only the ASCII one), so
// anything beyond ASCII would reach the ASCII part as 8-bit bytes and the Unicode part as
// sign-extended ones; the tag is therefore composed here, each part in its own encoding.
std::vector<uint8_t> textDescriptionTag(const std::string& text) {
  const std::string ascii = asciiFromUtf8(text);
  const std::wstring units = utf16FromUtf8(text);
  std::vector<uint8_t> tag;
  putBigEndian(tag, kTextDescriptionSignature, 4);
  putBigEndian(tag, 0, 4);
  putBigEndian(tag, static_cast<uint32_t>(ascii.size() + 1), 4);
  tag.insert(tag.end(), ascii.begin(), ascii.end());
  tag.push_back(0);
  putBigEndian(tag, 0, 4);  // Unicode language code: none given
  putBigEndian(tag, static_cast<uint32_t>(units.size() + 1), 4);
  for (const wchar_t unit : units)
    putBigEndian(tag, static_cast<uint32_t>(unit), 2);
  putBigEndian(tag, 0, 2);
  tag.insert(tag.end(), kScriptCodeSize, 0);
  tag.resize((tag.size() + 3) / 4 * 4, 0);
  return tag;
}

std::optional<std::string> textDescriptionUnicode(const std::vector<uint8_t>& tag) {
  // Signature, reserved, ASCII count.
  if (tag.size() < 12) return std::nullopt;
  const uint64_t asciiCount = bigEndianAt(tag, 8, 4);
  const uint64_t unicodeAt = 12 + asciiCount + 4;  // past the ASCII part and the language code
  if (unicodeAt + 4 > tag.size()) return std::nullopt;
  const uint64_t unitCount = bigEndianAt(tag, static_cast<size_t>(unicodeAt), 4);
  const uint64_t unitsAt = unicodeAt + 4;
  // A part that claims more units than the tag holds is damaged: the ASCII part stands.
  if (unitCount > (tag.size() - unitsAt) / 2) return std::nullopt;
  std::wstring units;
  for (uint64_t i = 0; i < unitCount; ++i) {
    const uint32_t unit = bigEndianAt(tag, static_cast<size_t>(unitsAt + 2 * i), 2);
    if (unit == 0) break;
    units += static_cast<wchar_t>(unit);
  }
  if (units.empty() || widensAsciiPart(tag, units)) return std::nullopt;
  return utf8FromWide(units);
}

std::optional<std::vector<LocalizedText>> multiLocalizedTexts(const std::vector<uint8_t>& tag) {
  // Signature, reserved, record count, record size; each record: language, country (2 bytes
  // each), text length and offset from the tag's start (4 bytes each).
  constexpr size_t kRecordsAt = 16;
  constexpr uint64_t kRecordSize = 12;
  if (tag.size() < kRecordsAt) return std::nullopt;
  const uint64_t count = bigEndianAt(tag, 8, 4);
  const uint64_t recordSize = bigEndianAt(tag, 12, 4);
  if (recordSize < kRecordSize || count > (tag.size() - kRecordsAt) / recordSize) {
    return std::nullopt;
  }
  std::vector<LocalizedText> entries;
  for (uint64_t i = 0; i < count; ++i) {
    const auto at = static_cast<size_t>(kRecordsAt + i * recordSize);
    const uint64_t length = bigEndianAt(tag, at + 4, 4);
    const uint64_t offset = bigEndianAt(tag, at + 8, 4);
    if (offset > tag.size() || length > tag.size() - offset) return std::nullopt;
    std::wstring units;
    for (uint64_t unit = 0; unit + 1 < length; unit += 2) {
      const uint32_t value = bigEndianAt(tag, static_cast<size_t>(offset + unit), 2);
      if (value == 0) break;
      units += static_cast<wchar_t>(value);
    }
    entries.push_back({static_cast<uint16_t>(bigEndianAt(tag, at, 2)),
                       static_cast<uint16_t>(bigEndianAt(tag, at + 2, 2)), utf8FromWide(units)});
  }
  return entries;
}

}  // namespace vlm::praviel
