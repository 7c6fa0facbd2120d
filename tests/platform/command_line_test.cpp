// The Windows command-line rules: the split of a line into words, the quoting of one argument,
// and the round trip of the two over hostile texts, also nested as the core writes the starter's
// line around the script host's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/system.h"

namespace vlm::sys {
namespace {

using Words = std::vector<std::string>;

TEST(SplitCommandLineTest, Cases) {
  struct Case {
    const char* line;
    Words expected;
  };
  const Case cases[] = {
      {"", {""}},
      {"prog", {"prog"}},
      {"prog a b", {"prog", "a", "b"}},
      {"prog  \t a\tb  ", {"prog", "a", "b"}},
      {"prog \"a b\" c", {"prog", "a b", "c"}},
      {"prog \"\"", {"prog", ""}},
      {"prog a\"b c\"d", {"prog", "ab cd"}},
      // Backslashes are literal unless a quotation mark follows.
      {"prog a\\b\\\\c", {"prog", "a\\b\\\\c"}},
      {"prog a\\\"b", {"prog", "a\"b"}},
      {"prog a\\\\\"b c\"", {"prog", "a\\b c"}},
      {"prog a\\\\\\\"b", {"prog", "a\\\"b"}},
      {"prog \"a\\\\\" b", {"prog", "a\\", "b"}},
      // Inside quotation marks a doubled one stands for itself and the quotes go on.
      {"prog \"a\"\"b c\"", {"prog", "a\"b c"}},
      {"prog a\"b\"\" c d", {"prog", "ab\" c d"}},
      // An open quotation mark runs to the end of the line.
      {"prog \"a b", {"prog", "a b"}},
      // Newlines, & and % are ordinary characters; only blanks and tabs separate.
      {"prog a\nb &c %d%", {"prog", "a\nb", "&c", "%d%"}},
      // The program name has its own rule: quotation marks group, backslashes stay.
      {"\"C:\\Program Files\\a\\\" b", {"C:\\Program Files\\a\\", "b"}},
      {"C:\\dir\\\"x y\"z w", {"C:\\dir\\x yz", "w"}},
      {"\"/opt/my tools/run\" -x", {"/opt/my tools/run", "-x"}},
      {" prog", {"", "prog"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(splitCommandLine(c.line), c.expected) << "line [" << c.line << "]";
}

TEST(QuoteArgumentTest, Cases) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"Europe General Purpose 3", "\"Europe General Purpose 3\""},
      {"C:/Images/a.jpg", "\"C:/Images/a.jpg\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"dir\\", "\"dir\\\\\""},
      {"a\\b", "\"a\\b\""},
      {"\xc3\xa9t\xc3\xa9", "\"\xc3\xa9t\xc3\xa9\""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(quoteArgument(c.text), c.expected) << "text [" << c.text << "]";
}

TEST(QuoteProgramNameTest, RefusesAQuotationMark) {
  std::string quoted;
  ASSERT_TRUE(quoteProgramName("/opt/my tools/Runvela_x64", quoted));
  EXPECT_EQ(quoted, "\"/opt/my tools/Runvela_x64\"");
  EXPECT_EQ(splitCommandLine(quoted + " x"), (Words{"/opt/my tools/Runvela_x64", "x"}));
  EXPECT_FALSE(quoteProgramName("/opt/a\"b/Runvela_x64", quoted));
}

const std::vector<std::string>& hostileTexts() {
  static const std::vector<std::string> texts = {
      "",
      " ",
      "\t",
      "plain",
      "two words",
      "\"",
      "\"\"",
      "\\",
      "\\\\",
      "\\\"",
      "a\\\\\\\"b",
      "ends with a backslash\\",
      "ends with two\\\\",
      "\"quoted\" \\\"escaped\\\" \"\"doubled\"\"",
      "C:\\Program Files\\Adobe\\",
      "a & b | c > d < e ^ f",
      "%PATH% $HOME `id` $(id) ;id",
      "line one\nline two\r\n",
      "* ? [a] ~",
      "\xe6\x97\xa5\xe6\x9c\xac \xc3\xa9\xc3\xa0 \xf0\x9f\x96\xa8",
      "\xff\xfe invalid \xc3",
      "--option=\"x y\"",
      std::string(5000, '\\') + "\"" + std::string(300, ' '),
  };
  return texts;
}

TEST(CommandLineRoundTripTest, QuoteThenSplitGivesEveryTextBack) {
  for (const std::string& text : hostileTexts()) {
    const Words words = splitCommandLine("prog " + quoteArgument(text) + " after");
    EXPECT_EQ(words, (Words{"prog", text, "after"})) << "text [" << text << "]";
  }
}

// As the core writes it: the starter's line carries the script host's whole line as one
// argument, and each script argument is quoted inside that line once more.
TEST(CommandLineRoundTripTest, NestedLinesGiveEveryTextBack) {
  const std::vector<std::string>& texts = hostileTexts();
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string& text = texts[i];
    const std::string& other = texts[(i + 7) % texts.size()];
    const std::string hostLine =
        "cscript //nologo \"/scripts/runPhotoshop.vbs\" \"VLMProofSettings.jsx\" " +
        quoteArgument(text) + ' ' + quoteArgument(other);
    const Words outer = splitCommandLine("\"/scripts/Runvela_x64\" " + quoteArgument(hostLine));
    ASSERT_EQ(outer, (Words{"/scripts/Runvela_x64", hostLine})) << "text [" << text << "]";
    EXPECT_EQ(splitCommandLine(outer[1]), (Words{"cscript", "//nologo", "/scripts/runPhotoshop.vbs",
                                                 "VLMProofSettings.jsx", text, other}))
        << "text [" << text << "]";
  }
}

}  // namespace
}  // namespace vlm::sys
