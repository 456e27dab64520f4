/*
 * Reads Entra join facts from the text of "dsregcmd /status". Three patterns are compiled once at
 * load. The report is repaired to valid UTF-8, then the device id, three YES/NO flags and a UPN
 * are pulled out with first-match lookups. detectEntraInfo runs the tool, parses its output, drops
 * a machine account's UPN and logs the outcome.
 */
#include "enterprise/entra.h"

#include <re2/re2.h>

#include <cstdlib>

#include "base/log.h"
#include "base/strings.h"

namespace enterprise {

namespace {

// Built before the agent starts; a pattern that does not compile ends it.
const RE2& mustCompile(const char* pattern) {
  // Never freed, so the returned reference stays valid for the whole process and no teardown order
  // matters.
  auto* re = new RE2(pattern);  // lives for the process
  if (!re->ok()) {
    base::log::printf("[identity] pattern %q does not compile: %s", pattern, re->error());
    std::abort();
  }
  return *re;
}

const RE2& deviceIdPattern = mustCompile(
    R"((?i)DeviceId\s*:\s*([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}))");
// (?m) makes ^ and $ match per line, so the UPN must stand alone after "UserName :": a run without
// spaces or "@", an "@", then a run without spaces.
const RE2& userNamePattern = mustCompile(R"((?im)^\s*UserName\s*:\s*([^\s@]+@[^\s]+)\s*$)");
const RE2& executingAccountPattern =
    mustCompile(R"((?im)^\s*Executing\s+Account\s+Name\s*:\s*[^,\r\n]+,\s*([^\s@]+@[^\s]+)\s*$)");

std::string firstGroup(std::string_view text, const RE2& re) {
  std::string group;
  // No match gives an empty string, which callers read as absent.
  if (!RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re, &group)) return {};
  return group;
}

std::string joinTypeOf(const dsregStatus& s) {
  // Order matters: Azure AD with domain is checked before Azure AD alone, and workplace before
  // domain, so workplace plus domain reads "Registered".
  if (s.azureAdJoined && s.domainJoined) return "Hybrid Joined";
  if (s.azureAdJoined) return "Entra Joined";
  if (s.workplaceJoined) return "Registered";
  if (s.domainJoined) return "Domain Joined";
  return "Not Joined";
}

bool isMachineUPN(std::string_view upn) {
  size_t at = upn.find('@');
  // e.g. "PC01$@host" is a machine UPN; a "$" elsewhere, or an "@" at position 0, is not.
  return at != std::string_view::npos && at > 0 && upn[at - 1] == '$';
}

}  // namespace

bool parseDsregBool(std::string_view output, std::string_view field) {
  // The field is quoted so its letters match literally; the pattern is compiled anew on each call.
  RE2 re("(?i)" + RE2::QuoteMeta(re2::StringPiece(field.data(), field.size())) +
         R"(\s*:\s*(YES|NO))");
  std::string value = firstGroup(output, re);
  return base::equalFold(value, "YES");
}

dsregStatus parseDsregStatus(std::string_view raw) {
  // Invalid bytes read as U+FFFD, as the rest of the agent reads text.
  const std::string output = base::repairUTF8(raw);
  dsregStatus s;
  s.info.deviceId = firstGroup(output, deviceIdPattern);
  s.azureAdJoined = parseDsregBool(output, "AzureAdJoined");
  s.domainJoined = parseDsregBool(output, "DomainJoined");
  s.workplaceJoined = parseDsregBool(output, "WorkplaceJoined");
  s.info.joinType = joinTypeOf(s);
  s.info.upn = std::string(base::trimSpace(firstGroup(output, userNamePattern)));
  if (s.info.upn.empty()) {
    s.info.upn = std::string(base::trimSpace(firstGroup(output, executingAccountPattern)));
  }
  return s;
}

entraInfo detectEntraInfo(platform::SystemCommands& commands) {
  auto out = commands.output("dsregcmd", {"/status"}, platform::kSystemCommandLimit);
  if (!out) {
    base::log::printf("[identity] dsregcmd failed (device may not be Entra joined): %v",
                      out.error());
    // All fields empty, so joinType is "" here rather than the parsed "Not Joined".
    return {};
  }
  dsregStatus s = parseDsregStatus(*out);
  if (isMachineUPN(s.info.upn)) {
    base::log::printf(
        "[identity] dsregcmd returned machine UPN %q \u2014 discarding (will await extension push)",
        s.info.upn);
    s.info.upn.clear();
  }
  base::log::printf(
      "[identity] dsregcmd: AzureAdJoined=%v DomainJoined=%v WorkplaceJoined=%v upn=%q \u2192 %s",
      s.azureAdJoined, s.domainJoined, s.workplaceJoined, s.info.upn, s.info.joinType);
  return s.info;
}

}  // namespace enterprise
