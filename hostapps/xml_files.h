// Reading and writing the print applications' XML files (their favourite templates and the
// printer information file) with tinyxml2, within bounds the parser can afford.
#pragma once

#include <tinyxml2.h>

#include <cstddef>
#include <string>

namespace vlm {

// What such a file may hold. The files are a few kilobytes; the parser's cost grows with the
// square of an element's attributes, so a crafted file of one huge element would stall a command.
inline constexpr size_t kLargestXmlFile = 1u << 20;
inline constexpr size_t kMostXmlElements = 50000;
inline constexpr size_t kMostXmlAttributes = 64;  // on one element

// Parses text with tinyxml2's defaults (entities processed, white space preserved) after a cheap
// scan for the bounds above; false beyond them or when the parser refuses the text. A DOCTYPE in
// the prolog is kept whole as the document's unknown node, internal subset included (the parser
// alone would stop at its first '>' and write the rest back as escaped text).
bool parseXml(const std::string& text, tinyxml2::XMLDocument& document);

// The document as SaveFile writes it (not compact).
std::string xmlText(const tinyxml2::XMLDocument& document);

}  // namespace vlm
