/*
 * Routes reads of the messenger's store through the shared owned-store route with this family's
 * table. A matching file whose path names an owner is tried against the benign-reader gate, then
 * the same-app check, and is reported as a foreign read when neither holds.
 */
#include "monitor/rules/messenger_store_access.h"

#include "monitor/rules/store_access.h"

namespace monitor {

namespace {

using enum LineArg;

// Runtimes and Microsoft signers get no exception here.
constexpr Suppression kSuppressions[] = {
    {benignReaderOf,
     "[infostealer] MESSENGER suppressed=benign(%s) pid=%d img=%s owner=%s reader=%s file=%s",
     {Label, Pid, Image, Owner, Reader, File}},
    {sameAppReader,
     "[infostealer] MESSENGER suppressed=same-app pid=%d img=%s owner=%s reader=%s file=%s",
     {Pid, Image, Owner, Reader, File}},
};

constexpr OwnedStoreFamily kFamily{
    isMatchMessengerStore,
    "[infostealer] MESSENGER suppressed=no-owner file=%s",
    kSuppressions,
    "messenger_store",
    "[infostealer] MESSENGER FOREIGN pid=%d img=%s owner=%s reader=%s file=%s",
};

}  // namespace

bool routeMessengerStore(RuleContext& ctx, const std::string& file, std::string_view lower,
                         uint32_t pid) {
  return routeOwnedStore(kFamily, ctx, file, lower, pid);
}

}  // namespace monitor
