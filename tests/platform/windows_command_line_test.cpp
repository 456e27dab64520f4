/*
 * Checks splitCommandLine case by case against the Windows rules, then checks joinCommandLine both
 * by its exact text and by splitting that text back into the same arguments. The program name
 * follows rules of its own: backslashes in it escape nothing, a name opened by a quote ends at the
 * next quote, and a bare name keeps its quotes, so some names cannot be written at all. A seeded
 * random round trip covers every name that can be written, together with any further arguments.
 */
#include "platform/windows_command_line.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace platform {
namespace {

using Args = std::vector<std::string>;

TEST(WindowsCommandLine, SplitsAsWindowsDoes) {
  struct Row {
    const char* name;
    std::string line;
    Args args;
  } rows[] = {
      {"empty", "", {}},
      {"blanks and tabs separate", "a.exe b\t c  ", {"a.exe", "b", "c"}},
      {"quotes group", "a.exe \"b c\" d\"e f\"g", {"a.exe", "b c", "de fg"}},
      {"an empty quoted argument", "a.exe \"\" b", {"a.exe", "", "b"}},
      {"a quote left open runs to the end", "a.exe \"b c", {"a.exe", "b c"}},
      {"backslashes before other text are literal",
       "a.exe c:\\x\\\\y\\",
       {"a.exe", "c:\\x\\\\y\\"}},
      {"2n backslashes and a quote: n, and the quote groups",
       "a.exe \"b\\\\\" c",
       {"a.exe", "b\\", "c"}},
      {"2n+1 backslashes and a quote: n and a literal quote",
       "a.exe \"b\\\\\\\" c\" d",
       {"a.exe", "b\\\" c", "d"}},
      {"an escaped quote outside quotes", "a.exe b\\\"c d", {"a.exe", "b\"c", "d"}},
      {"the escaped quote does not close",
       "a.exe \"https://x/\\\" --type=x\"",
       {"a.exe", "https://x/\" --type=x"}},
      {"two quotes inside quotes: a literal one, still quoted",
       "a.exe \"b\"\"c d\" e",
       {"a.exe", "b\"c d", "e"}},
      {"two quotes outside quotes: an empty run", "a.exe b\"\"c", {"a.exe", "bc"}},
      {"three quotes at the end of a run", "a.exe \"b\"\"\" c", {"a.exe", "b\"", "c"}},
      {"quoted program name: backslashes literal", "\"C:\\a b\\\" x", {"C:\\a b\\", "x"}},
      {"quoted program name ends at its quote", "\"a\"b c", {"a", "b", "c"}},
      {"quoted program name without its end", "\"C:\\a b", {"C:\\a b"}},
      {"bare program name keeps its quotes", "C:\\a\"b\\\" x", {"C:\\a\"b\\\"", "x"}},
      {"a leading blank: empty program name", " a b", {"", "a", "b"}},
      {"UTF-8 passes through",
       "\xc3\xa9.exe \"\xe2\x82\xac x\"",
       {"\xc3\xa9.exe", "\xe2\x82\xac x"}},
  };
  // In the 2n+1 row the quoted span holds b, three backslashes and a quote. Here n is 1, so the
  // result is one backslash and a literal quote, and the span runs on across the blank to the next
  // quote.
  for (const Row& r : rows) EXPECT_EQ(splitCommandLine(r.line), r.args) << r.name;
}

TEST(WindowsCommandLine, JoinsSoThatTheSplitGivesTheArgumentsBack) {
  struct Row {
    const char* name;
    Args args;
    std::string line;
  } rows[] = {
      {"plain", {"a.exe", "b", "c:\\x\\"}, "a.exe b c:\\x\\"},
      {"blank, empty", {"C:\\a b\\c.exe", "x y", ""}, "\"C:\\a b\\c.exe\" \"x y\" \"\""},
      {"quote and the backslashes before it", {"a", "x\\\"y"}, "a \"x\\\\\\\"y\""},
      {"backslashes before the closing quote", {"a", "x y\\\\"}, "a \"x y\\\\\\\\\""},
      {"a program name with a quote and no blank", {"a\"b", "c"}, "a\"b c"},
  };
  for (const Row& r : rows) {
    // Two trailing backslashes inside a quoted argument are doubled to four before the closing
    // quote, so that they do not escape it.
    EXPECT_EQ(joinCommandLine(r.args), r.line) << r.name;
    EXPECT_EQ(splitCommandLine(joinCommandLine(r.args)), r.args) << r.name;
  }
}

TEST(WindowsCommandLine, AProgramNameThatCannotBeWrittenStaysOneArgument) {
  // A quoted program name has no escape for a double quote.
  EXPECT_EQ(splitCommandLine(joinCommandLine(Args{"chrome\" --type=x", "y"})),
            (Args{"chrome --type=x", "y"}));
  EXPECT_EQ(splitCommandLine(joinCommandLine(Args{"\"a", "y"})), (Args{"a", "y"}));
}

TEST(WindowsCommandLine, RoundTripOfRandomArguments) {
  // Every program name that can be written, and any other arguments, over
  // the characters that matter to the rules.
  const std::string alphabet = "ab \t\"\\\\\\";
  std::mt19937 rng(20240611);
  auto text = [&](size_t maxLength) {
    std::string s(rng() % (maxLength + 1), ' ');
    for (char& c : s) c = alphabet[rng() % alphabet.size()];
    return s;
  };
  for (int round = 0; round < 20000; ++round) {
    Args args;
    std::string name = text(6);
    const bool blank = name.find_first_of(" \t") != std::string::npos;
    // Skips the names the previous test shows cannot be written: a quote together with a blank, a
    // tab or a leading quote. A found quote means the name is not empty, so front() has a
    // character to read.
    if (name.find('"') != std::string::npos && (blank || name.front() == '"')) continue;
    args.push_back(name);
    for (size_t n = rng() % 4; n > 0; --n) args.push_back(text(8));
    const std::string line = joinCommandLine(args);
    ASSERT_EQ(splitCommandLine(line), args) << "line: " << line;
  }
}

}  // namespace
}  // namespace platform
