/*
 * Extracts the active user from quser output using two case-insensitive, multiline patterns. It
 * prefers the caller's own ">"-marked line, and it runs quser through the system-command runner.
 */
#include "enterprise/identity/quser.h"

#include <re2/re2.h>

#include "base/format.h"

namespace enterprise {

namespace {

const RE2& activeLine() {
  static const RE2 re(R"((?im)^>?\s*(\S+)\s+\S+\s+\d+\s+Active)");
  return re;
}
const RE2& markedActiveLine() {
  static const RE2 re(R"((?im)^>\s*(\S+)\s+\S+\s+\d+\s+Active)");
  return re;
}

}  // namespace

std::string parseQuserActiveUser(std::string_view report) {
  std::string user;
  re2::StringPiece in(report.data(), report.size());
  // The marked pattern is tried first because the unmarked one also matches marked lines and could
  // pick an earlier active session.
  if (RE2::PartialMatch(in, markedActiveLine(), &user)) return user;
  if (RE2::PartialMatch(in, activeLine(), &user)) return user;
  return std::string();
}

base::Result<std::string> detectViaQuser(platform::SystemCommands& commands) {
  auto out = commands.output("quser", {}, platform::kSystemCommandLimit);
  if (!out) return base::errorf("quser failed: %w", out.error());
  return parseQuserActiveUser(*out);
}

}  // namespace enterprise
