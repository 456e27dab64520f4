// Windows command lines: one text that the program splits into its
// arguments, and the quoting that makes a text split back into given
// arguments. Pure functions over UTF-8 text (every character with a meaning
// here is ASCII, so the split is the same over the UTF-16 units).
//
// The split follows CommandLineToArgvW:
// - The program name (the first argument) has a rule of its own: when the
//   line begins with a double quote, the name is the text up to the next
//   double quote (or the end), and the argument ends there; otherwise it
//   runs up to the first blank or tab (or the end). Backslashes and double
//   quotes have no other meaning in it. A line that begins with a blank
//   has an empty program name.
// - Blanks and tabs outside double quotes separate the other arguments;
//   runs of them count as one, and those at the end give nothing.
// - 2n backslashes before a double quote give n backslashes, and the quote
//   begins or ends a quoted run; 2n+1 backslashes before a double quote
//   give n backslashes and a literal quote. Backslashes before anything
//   else are literal.
// - Inside a quoted run, two double quotes give one literal quote and the
//   run goes on (the rule of the C runtime since 2008; the older rule ended
//   the run there).
// An empty line gives no arguments (CommandLineToArgvW would answer the
// running program's own path).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

std::vector<std::string> splitCommandLine(std::string_view line);

// The line that splitCommandLine gives `args` back from: an argument that
// is empty or holds a blank, a tab or a double quote is written in double
// quotes, with backslashes doubled before a quote (its own or the closing
// one). A program name cannot carry a double quote inside double quotes:
// one that holds a double quote and a blank or a tab, or that begins with a
// double quote, is written quoted without its double quotes, so that it
// still stands as one argument.
std::string joinCommandLine(std::span<const std::string> args);

}  // namespace platform
