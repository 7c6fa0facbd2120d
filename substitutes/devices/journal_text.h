// How the substitutes write a call's arguments into the devices journal (format in devices.h).
#pragma once

#include <charconv>
#include <concepts>
#include <string>
#include <string_view>

namespace vlm::devices {

inline std::string journalText(const char* text) {
  if (!text) return "null";
  if (!*text) return "\"\"";
  return text;
}

inline std::string journalText(bool flag) {
  return flag ? "true" : "false";
}

inline std::string journalText(double number) {
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
  return std::string(buffer, end);
}

template <std::integral T>
requires(!std::same_as<T, bool>) std::string journalText(T number) {
  return std::to_string(number);
}

inline std::string journalText(const std::string& text) {
  return journalText(text.c_str());
}

// The arguments blank-separated.
template <typename... Args>
std::string journalLine(const Args&... args) {
  std::string line;
  ((line += (line.empty() ? "" : " ") + journalText(args)), ...);
  return line;
}

}  // namespace vlm::devices
