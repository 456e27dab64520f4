// Sessions, tokens, logon-session data and name translation. Wine's
// session enumeration, logon-session data and name translation are stubs,
// so their translation is tested on records the test builds; tokens are
// real under wine and are tested on this process's own.
#include "platform/windows/session_records.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/logon_data.h"
#include "platform/name_translation.h"
#include "platform/sessions.h"
#include "platform/tokens.h"
#include "platform/windows/error_text.h"
#include "platform/windows/process_account.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win32.h"
#include "platform/windows/windows_test_support.h"

namespace platform {
namespace {

TEST(WindowsSessionRecords, SessionListAsEnumerated) {
  wchar_t console[] = L"Console", rdp[] = L"RDP-Tcp#0";
  const WTS_SESSION_INFOW sessions[] = {
      {0, nullptr, WTSDisconnected},  // services' session
      {1, console, WTSActive},
      {2, rdp, WTSConnected},
      {7, nullptr, WTSListen},
  };
  const std::vector<SessionEntry> expected = {
      {0, 4}, {1, kSessionActive}, {2, kSessionConnected}, {7, 6}};
  EXPECT_EQ(win::sessionEntries(sessions, 4), expected);
  EXPECT_TRUE(win::sessionEntries(nullptr, 0).empty());
  EXPECT_TRUE(win::sessionEntries(sessions, 0).empty());
}

LSA_UNICODE_STRING lsaString(const wchar_t* text, USHORT lengthBytes) {
  return LSA_UNICODE_STRING{lengthBytes, lengthBytes, const_cast<wchar_t*>(text)};
}

TEST(WindowsSessionRecords, LogonSessionDataTexts) {
  SECURITY_LOGON_SESSION_DATA data{};
  data.Size = sizeof(data);
  // The counted length holds, not the terminator: a text that runs on past
  // its length is cut there, and a NUL inside the length is kept.
  data.UserName = lsaString(L"alice and more", 10);
  data.LogonDomain = lsaString(L"CON\0TOSO", 16);
  data.Upn = lsaString(L"alice@contoso.com", 34);
  LogonSessionTexts t = win::logonSessionTexts(data);
  EXPECT_EQ(t.userName, u"alice");
  EXPECT_EQ(t.logonDomain, std::u16string(u"CON\0TOSO", 8));
  EXPECT_EQ(t.upn, u"alice@contoso.com");

  // No length, or no buffer: empty. An odd length takes the whole units.
  data.UserName = lsaString(L"ignored", 0);
  data.LogonDomain = lsaString(nullptr, 8);
  data.Upn = lsaString(L"abc", 5);
  t = win::logonSessionTexts(data);
  EXPECT_EQ(t.userName, u"");
  EXPECT_EQ(t.logonDomain, u"");
  EXPECT_EQ(t.upn, u"ab");
}

// A scripted name translation: the probe's and the second call's answers.
struct Script {
  bool probeOk = false;
  uint32_t probeError = ERROR_INSUFFICIENT_BUFFER;
  uint32_t probeSize = 0;
  bool callOk = true;
  uint32_t callError = 0;
  std::u16string text;
};

win::TranslateNameCall scripted(const Script& s, std::vector<uint32_t>& sizes) {
  return [&s, &sizes](char16_t* buffer, uint32_t& size, uint32_t& error) {
    sizes.push_back(size);
    if (buffer == nullptr) {
      size = s.probeSize;
      error = s.probeOk ? 0 : s.probeError;
      return s.probeOk;
    }
    error = s.callOk ? 0 : s.callError;
    if (s.callOk) s.text.copy(buffer, std::min<size_t>(size, s.text.size()));
    return s.callOk;
  };
}

TEST(WindowsSessionRecords, NameTranslationSteps) {
  const struct {
    const char* name;
    Script script;
    base::Code condition;  // kNone: success
    uint32_t errorCode;
  } rows[] = {
      {"translated",
       {false, ERROR_INSUFFICIENT_BUFFER, 18, true, 0, u"alice@contoso.com"},
       base::Code::kNone,
       0},
      {"more data is room too",
       {false, ERROR_MORE_DATA, 6, true, 0, u"a@b.c"},
       base::Code::kNone,
       0},
      {"no mapping",
       {false, ERROR_NONE_MAPPED, 0, true, 0, u""},
       base::Code::kTranslateProbeFailed,
       ERROR_NONE_MAPPED},
      {"domain unreachable",
       {false, ERROR_NO_SUCH_DOMAIN, 0, true, 0, u""},
       base::Code::kTranslateProbeFailed,
       ERROR_NO_SUCH_DOMAIN},
      {"zero size",
       {false, ERROR_INSUFFICIENT_BUFFER, 0, true, 0, u""},
       base::Code::kTranslateZeroSize,
       ERROR_INSUFFICIENT_BUFFER},
      {"second call fails",
       {false, ERROR_INSUFFICIENT_BUFFER, 18, false, ERROR_NONE_MAPPED, u""},
       base::Code::kTranslateFailed,
       ERROR_NONE_MAPPED},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint32_t> sizes;
    auto r = win::principalNameByCalls(scripted(row.script, sizes));
    EXPECT_EQ(sizes.front(), 0u);  // the probe asks with no room
    if (row.condition == base::Code::kNone) {
      ASSERT_TRUE(r) << r.error().message();
      // The buffer as filled, of the size the probe gave.
      ASSERT_EQ(sizes.size(), 2u);
      EXPECT_EQ(sizes[1], row.script.probeSize);
      EXPECT_EQ(r->size(), row.script.probeSize);
      EXPECT_EQ(r->substr(0, row.script.text.size()), row.script.text);
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(row.condition));
    EXPECT_EQ(r.error().message(), win::systemErrorText(row.errorCode));
  }
}

TEST(WindowsTokens, TheProcessesOwnToken) {
  HANDLE raw = nullptr;
  ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw));
  const auto token = reinterpret_cast<TokenHandle>(raw);
  auto sid = systemTokens().userSid(token);
  ASSERT_TRUE(sid) << sid.error().message();
  EXPECT_EQ(*sid, win::narrow(*win::processUserSid()));
  EXPECT_EQ(sid->rfind("S-1-5-", 0), 0u) << *sid;
  auto stats = systemTokens().statistics(token);
  ASSERT_TRUE(stats) << stats.error().message();
  EXPECT_EQ(stats->TokenType, TokenPrimary);
  // Wine's tokens carry no logon session.
  if (!wintest::underWine()) {
    EXPECT_NE(stats->AuthenticationId, winLUID{});
  }
  systemTokens().close(token);

  // A handle that is no token. Windows fails the probe; wine gives a size
  // and fails the query: the text says which.
  auto none = systemTokens().userSid(reinterpret_cast<TokenHandle>(::GetCurrentProcess()));
  ASSERT_FALSE(none);
  const std::string& message = none.error().message();
  EXPECT_EQ(message.rfind("GetTokenInformation(TokenUser) ", 0), 0u) << message;
  EXPECT_NE(message.find(win::systemErrorText(ERROR_INVALID_HANDLE)), std::string::npos) << message;
}

// What wine's stubs answer is not what Windows does; the calls still go
// through and come back as results or errors, never a crash.
TEST(WindowsSessionRecords, SystemCallsAnswer) {
  auto sessions = systemSessions().list();
  if (sessions) {
    for (const SessionEntry& s : *sessions) {
      auto name = systemSessions().query(s.sessionId, kSessionUserName);
      (void)name;
    }
  }
  auto logon = systemLogonData().session(winLUID{0x3e7, 0});
  (void)logon;
  auto upn = systemNameTranslation().toPrincipalName(u"WORKGROUP\\nobody");
  ASSERT_FALSE(upn);
  EXPECT_TRUE(upn.error().is(base::Code::kTranslateProbeFailed) ||
              upn.error().is(base::Code::kTranslateZeroSize) ||
              upn.error().is(base::Code::kTranslateFailed));
}

}  // namespace
}  // namespace platform
