// The Windows command-line rules, in one place for the core's process creation and the process
// starter: how a program splits its command line into arguments, and how an argument is quoted
// so that the split gives it back unchanged.
#include <string>
#include <string_view>
#include <vector>

#include "platform/system.h"

namespace vlm::sys {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

// The C runtime's own parse: the program name ends at the first blank outside quotation marks
// and knows no escapes (a path cannot hold a quotation mark); the arguments after it know
// backslashes before quotation marks and, inside quotation marks, a doubled one for itself.
std::vector<std::string> splitCommandLine(std::string_view line) {
  std::vector<std::string> words(1);
  size_t p = 0;
  bool inQuotes = false;
  while (p < line.size() && (inQuotes || !isBlank(line[p]))) {
    if (line[p] == '"')
      inQuotes = !inQuotes;
    else
      words[0] += line[p];
    ++p;
  }

  inQuotes = false;
  for (;;) {
    while (p < line.size() && isBlank(line[p]))
      ++p;
    if (p == line.size()) break;
    std::string& word = words.emplace_back();
    for (;;) {
      size_t backslashes = 0;
      while (p < line.size() && line[p] == '\\') {
        ++backslashes;
        ++p;
      }
      bool copy = true;
      if (p < line.size() && line[p] == '"') {
        if (backslashes % 2 == 0) {
          if (inQuotes && p + 1 < line.size() && line[p + 1] == '"') {
            ++p;  // a doubled quotation mark inside quotes stands for one
          } else {
            copy = false;
            inQuotes = !inQuotes;
          }
        }
        backslashes /= 2;
      }
      word.append(backslashes, '\\');
      if (p == line.size() || (!inQuotes && isBlank(line[p]))) break;
      if (copy) word += line[p];
      ++p;
    }
  }
  return words;
}

std::string quoteArgument(std::string_view text) {
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (const char c : text) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quotation mark are doubled, and one more escapes the mark itself.
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');  // before the closing quotation mark
  quoted += '"';
  return quoted;
}

bool quoteProgramName(std::string_view path, std::string& quoted) {
  if (path.find('"') != std::string_view::npos) return false;
  quoted = "\"";
  quoted.append(path);
  quoted += '"';
  return true;
}

}  // namespace vlm::sys
