/*
 * Splits and joins Windows command lines over UTF-8 text. splitCommandLine reads the program name
 * by its own rule, then skips blanks and reads each further argument with nextArgument, both
 * advancing the shared position `at`. joinCommandLine writes the name with quoteProgramName and
 * each later argument with appendQuoted, separated by single blanks.
 */
#include "platform/windows_command_line.h"

namespace platform {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The program name as the line begins; `at` is left after it.
std::string programName(std::string_view line, size_t& at) {
  if (line.front() == '"') {
    const size_t end = line.find('"', 1);
    // An unclosed quote makes the rest of the line the name, so a line of a quote followed by `a
    // b` gives `a b`.
    if (end == std::string_view::npos) {
      at = line.size();
      return std::string(line.substr(1));
    }
    at = end + 1;
    return std::string(line.substr(1, end - 1));
  }
  at = line.find_first_of(" \t");
  if (at == std::string_view::npos) at = line.size();
  return std::string(line.substr(0, at));
}

// One argument after the program name, from `at` (not a blank) to the
// blank or tab outside quotes that ends it.
std::string nextArgument(std::string_view line, size_t& at) {
  std::string arg;
  bool quoted = false;
  while (at < line.size()) {
    const char c = line[at];
    if (!quoted && isBlank(c)) break;
    if (c == '\\') {
      size_t n = 0;
      while (at + n < line.size() && line[at + n] == '\\') ++n;
      // The whole run is counted before deciding. For three backslashes and a quote, n is 3: one
      // backslash and a literal quote. For two, one backslash, and the quote then toggles quoting.
      if (at + n < line.size() && line[at + n] == '"') {
        arg.append(n / 2, '\\');
        at += n;
        if (n % 2 == 1) {
          arg += '"';
          ++at;
        }
        // With an even count the quote is read next, as a quote.
      } else {
        arg.append(n, '\\');
        at += n;
      }
      continue;
    }
    if (c == '"') {
      if (quoted && at + 1 < line.size() && line[at + 1] == '"') {
        arg += '"';
        at += 2;
      } else {
        quoted = !quoted;
        ++at;
      }
      continue;
    }
    arg += c;
    ++at;
  }
  return arg;
}

std::string quoteProgramName(const std::string& name) {
  // An empty name is quoted so that it still splits back as an argument.
  const bool needsQuotes = name.empty() || name.find_first_of(" \t") != std::string::npos;
  if (name.find('"') == std::string::npos) return needsQuotes ? '"' + name + '"' : name;
  // A name that holds quotes but no blank, and does not begin with a quote, splits back as
  // written, because the name rule gives its quotes no meaning.
  if (!needsQuotes && name.front() != '"') return name;
  std::string bare;
  for (char c : name) {
    if (c != '"') bare += c;
  }
  return '"' + bare + '"';
}

void appendQuoted(std::string& out, const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) {
    out += arg;
    return;
  }
  out += '"';
  // Backslashes are held back until it is known whether a quote follows them.
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(2 * backslashes + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    out += c;
    backslashes = 0;
  }
  // Trailing backslashes are doubled so that the closing quote is not escaped: `a\` is written as
  // `"a\\"`.
  out.append(2 * backslashes, '\\');
  out += '"';
}

}  // namespace

std::vector<std::string> splitCommandLine(std::string_view line) {
  std::vector<std::string> args;
  if (line.empty()) return args;
  size_t at = 0;
  args.push_back(programName(line, at));
  for (;;) {
    while (at < line.size() && isBlank(line[at])) ++at;
    if (at >= line.size()) break;
    args.push_back(nextArgument(line, at));
  }
  return args;
}

std::string joinCommandLine(std::span<const std::string> args) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i == 0) {
      out += quoteProgramName(args[0]);
      continue;
    }
    out += ' ';
    appendQuoted(out, args[i]);
  }
  return out;
}

}  // namespace platform
