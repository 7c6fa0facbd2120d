// FindFirstFile's wildcard rule, '*' and '?' without regard to letter case, matched by the
// product itself on every platform (Windows' own matcher also takes 8.3 names: "*.txt" would
// find "a.txt~").
#include <string>

#include "platform/system.h"

namespace vlm::sys {
namespace {

char asciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

// Greedy match that, on a mismatch, lets the last '*' swallow one more byte. Only the last star
// ever needs revisiting, so the work stays bounded by pattern length times name length however
// many stars the pattern holds.
bool wildcardMatch(const std::string& pattern, const std::string& name) {
  size_t p = 0;
  size_t n = 0;
  size_t starAt = std::string::npos;
  size_t resumeAt = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      resumeAt = n;
      continue;
    }
    if (p < pattern.size() &&
        (pattern[p] == '?' || asciiLower(pattern[p]) == asciiLower(name[n]))) {
      ++p;
      ++n;
      continue;
    }
    if (starAt == std::string::npos) return false;
    p = starAt + 1;
    n = ++resumeAt;
  }
  while (p < pattern.size() && pattern[p] == '*')
    ++p;
  return p == pattern.size();
}

}  // namespace vlm::sys
