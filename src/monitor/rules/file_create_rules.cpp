#include "monitor/rules/file_create_rules.h"

#include "base/strings.h"
#include "monitor/rules/ai_store_access.h"
#include "monitor/rules/app_store_access.h"
#include "monitor/rules/browser_store_access.h"
#include "monitor/rules/messenger_store_access.h"

namespace monitor {

namespace {

// A path under a browser profile folder is a browser store even when it
// also holds an application artifact: the browser row comes first.
constexpr FileCreateRule kRules[] = {
    {"browser-store", routeBrowserStore},
    {"messenger-store", routeMessengerStore},
    {"app-store", routeAppStore},
    {"ai-store", routeAIStore},
};

}  // namespace

std::span<const FileCreateRule> fileCreateRules() { return kRules; }

void classifyFileCreate(RuleContext& ctx, std::span<const FileCreateRule> rules,
                        const std::string& fileName, uint32_t pid) {
  const std::string lower = base::toLower(fileName);
  for (const FileCreateRule& rule : rules) {
    if (rule.route(ctx, fileName, lower, pid)) return;
  }
}

}  // namespace monitor
