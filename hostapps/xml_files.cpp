// The bounds are checked by one pass over the text that knows just enough XML to count start
// tags and their attributes; whatever it lets through the parser still checks in full.
#include "hostapps/xml_files.h"

#include <optional>
#include <string_view>
#include <utility>

namespace vlm {
namespace {

constexpr std::string_view kDoctype = "<!DOCTYPE";
// Stands in for a DOCTYPE while parsing: the parser reads it as an unknown node "DOCTYPE".
constexpr std::string_view kDoctypeMarker = "<!DOCTYPE>";
constexpr std::string_view kDoctypeMarkerValue = "DOCTYPE";

// The end of the markup at from (the index after its last character), skipping quoted texts,
// or npos when it does not end.
size_t markupEnd(std::string_view text, size_t from, size_t& attributes) {
  char quote = 0;
  for (size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '=') {
      ++attributes;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

bool withinBounds(std::string_view text) {
  if (text.size() > kLargestXmlFile) return false;
  size_t elements = 0;
  size_t at = text.find('<');
  while (at != std::string_view::npos) {
    const std::string_view rest = text.substr(at);
    size_t next = at + 1;
    if (rest.starts_with("<!--")) {
      next = text.find("-->", at + 4);
    } else if (rest.starts_with("<![CDATA[")) {
      next = text.find("]]>", at + 9);
    } else if (rest.size() > 1 && rest[1] != '!' && rest[1] != '?' && rest[1] != '/') {
      size_t attributes = 0;
      next = markupEnd(text, at + 1, attributes);
      if (++elements > kMostXmlElements || attributes > kMostXmlAttributes) return false;
    }
    if (next == std::string_view::npos) return true;  // unterminated: the parser refuses it
    at = text.find('<', next);
  }
  return true;
}

// The DOCTYPE declaration of the prolog as [begin, end): begin == end when there is none, and
// nothing when it does not end. Quoted texts, brackets of the internal subset and comments in it
// are skipped.
constexpr std::pair<size_t, size_t> kNoDoctype{0, 0};

std::optional<std::pair<size_t, size_t>> prologDoctype(std::string_view text) {
  size_t at = 0;
  while (true) {
    at = text.find_first_not_of(" \t\r\n", at);
    if (at == std::string_view::npos) return kNoDoctype;
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("<?")) {
      at = text.find("?>", at + 2);
    } else if (rest.starts_with("<!--")) {
      at = text.find("-->", at + 4);
    } else if (rest.starts_with(kDoctype)) {
      break;
    } else {
      return kNoDoctype;
    }
    if (at == std::string_view::npos) return kNoDoctype;
    at = text.find('>', at) + 1;
  }
  int depth = 0;
  char quote = 0;
  for (size_t i = at + kDoctype.size(); i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (text.substr(i).starts_with("<!--")) {
      i = text.find("-->", i + 4);
      if (i == std::string_view::npos) return std::nullopt;
      i += 2;
    } else if (c == '[') {
      ++depth;
    } else if (c == ']') {
      --depth;
    } else if (c == '>' && depth <= 0) {
      return std::pair{at, i + 1};
    }
  }
  return std::nullopt;
}

}  // namespace

bool parseXml(const std::string& text, tinyxml2::XMLDocument& document) {
  if (!withinBounds(text)) return false;
  const auto doctype = prologDoctype(text);
  if (!doctype) return false;
  const auto [begin, end] = *doctype;
  if (begin == end) return document.Parse(text.data(), text.size()) == tinyxml2::XML_SUCCESS;
  std::string marked = text;
  marked.replace(begin, end - begin, kDoctypeMarker);
  if (document.Parse(marked.data(), marked.size()) != tinyxml2::XML_SUCCESS) return false;
  const std::string declaration = text.substr(begin + 2, end - begin - 3);  // without "<!", ">"
  for (tinyxml2::XMLNode* node = document.FirstChild(); node != nullptr;
       node = node->NextSibling()) {
    if (node->ToUnknown() == nullptr || node->Value() != kDoctypeMarkerValue) continue;
    node->SetValue(declaration.c_str());
    break;
  }
  return true;
}

std::string xmlText(const tinyxml2::XMLDocument& document) {
  tinyxml2::XMLPrinter printer(nullptr, false);
  document.Print(&printer);
  return std::string(printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1));
}

}  // namespace vlm
