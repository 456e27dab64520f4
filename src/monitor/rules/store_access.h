// The routing of created files to the four store decisions, and the
// decisions: browser stores (FAMILY-1A), other applications' stores
// (FAMILY-1B), the messenger store (MESSENGER) and AI and cloud-tool stores
// (AI-TOKEN). Each removes the expected readers and reports the rest as
// "infostealer_credential_access"; browser and AI findings feed the fan-out
// counter, whose sweep is "infostealer_credential_sweep".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/rules/credential_stores.h"
#include "monitor/rules/identities.h"
#include "monitor/rules/rule_context.h"
#include "monitor/signer.h"

namespace monitor {

// The rows of the file-create table (file_create_rules.cpp): each takes the
// file (true) when it is a store of its family and hands it to the family's
// decision.
bool routeBrowserStore(RuleContext& ctx, const std::string& file, std::string_view lower,
                       uint32_t pid);
bool routeMessengerStore(RuleContext& ctx, const std::string& file, std::string_view lower,
                         uint32_t pid);
bool routeAppStore(RuleContext& ctx, const std::string& file, std::string_view lower, uint32_t pid);
bool routeAIStore(RuleContext& ctx, const std::string& file, std::string_view lower, uint32_t pid);

// The decisions, called by the routing.
void classifyBrowserAccess(RuleContext& ctx, const std::string& file, uint32_t pid);
void classifyAppAccess(RuleContext& ctx, const std::string& file, uint32_t pid,
                       const isIdentity& owner);
void classifyMessengerAccess(RuleContext& ctx, const std::string& file, uint32_t pid,
                             const isIdentity& owner);
void classifyAIAccess(RuleContext& ctx, const std::string& file, uint32_t pid,
                      const aiStore& store);
// Builds, emits and logs the sweep event.
void emitFanout(uint32_t pid, const std::string& image, const std::vector<std::string>& providers,
                const signerResult& signer);

}  // namespace monitor
