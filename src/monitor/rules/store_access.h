// What the store decisions share. A decision judges one read of a
// credential store: it first runs its family's suppressions, a table of rows
// of the readers that the family expects, with the one judge below; a read
// that none of them takes is reported as "infostealer_credential_access".
// Browser and AI findings feed the fan-out counter, whose sweep is
// "infostealer_credential_sweep".
//
// The families, each a file of its own with its route (a row of
// file_create_rules.cpp): browser stores (FAMILY-1A, browser_store_access),
// other applications' stores (FAMILY-1B, app_store_access), the messenger
// store (MESSENGER, messenger_store_access), AI and cloud-tool stores
// (AI-TOKEN, ai_store_access).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/event_delivery.h"
#include "monitor/rules/credential_stores.h"
#include "monitor/rules/identities.h"
#include "monitor/rules/rule_context.h"
#include "monitor/signer.h"
#include "records/policy.h"

namespace monitor {

// One read of a store being judged.
struct StoreRead {
  // The start of every decision: the policy copy, then the reader's image.
  StoreRead(RuleContext& ctx, const std::string& file, uint32_t pid);
  // The owner of an application's or the messenger's store, and the
  // reader's identity beside it.
  void setOwner(const isIdentity& storeOwner);

  RuleContext& ctx;
  const std::string& file;  // as in the event
  uint32_t pid;
  std::shared_ptr<const records::Policy> policy;
  bool debug;                         // info_stealer.debug_log
  std::string image;                  // the reader's image path, or its placeholder
  std::string lowerImage;             // lower-cased
  std::string imageFile;              // its file name, lower-cased
  const isIdentity* owner = nullptr;  // set by setOwner
  isIdentity reader;
  std::string ownerText;
  std::string readerText;
  const aiStore* store = nullptr;  // the AI store row

  // The reader's signer, verified when first asked for.
  const signerResult& signer();

 private:
  std::optional<signerResult> signer_;
};

// What a suppression's debug line prints, in its order; None ends the list.
enum class LineArg : uint8_t { None, Label, Pid, Image, Subject, File, Owner, Reader, Store };
inline constexpr size_t kMaxLineArgs = 6;

// A reader that a family expects. When `holds` gives a label (empty for a
// row whose line has none), the read is not reported and, with debug_log,
// the row's line is written.
struct Suppression {
  std::optional<std::string> (*holds)(StoreRead& a);
  std::string_view line;
  std::array<LineArg, kMaxLineArgs> args;
};

// Runs `rows` in order: true when one holds (the rest are not tried).
bool suppressed(StoreRead& a, std::span<const Suppression> rows);

// Rows that more than one family has.
// The benign-reader gate (readers.h): its label.
std::optional<std::string> benignReaderOf(StoreRead& a);
// The reader owns the store (identities.h); needs setOwner.
std::optional<std::string> sameAppReader(StoreRead& a);

// A family of stores that belong to the application their path names (the
// messenger's and other applications'): a store without such an owner ends
// with the no-owner debug line (the file as its argument); a read that no
// suppression takes is reported with the owner's and the reader's
// identities.
struct OwnedStoreFamily {
  bool (*matches)(std::string_view lower);
  const char* noOwnerLine;
  std::span<const Suppression> suppressions;
  const char* family;       // the event's "family"
  const char* foreignLine;  // pid, image, owner, reader, file
};
// The route of such a family: takes the file when `matches` holds.
bool routeOwnedStore(const OwnedStoreFamily& f, RuleContext& ctx, const std::string& file,
                     std::string_view lower, uint32_t pid);

// "infostealer_credential_access": a read that no suppression took. The
// signer fields are the browser and AI families', owner and reader the
// application and messenger families', store and remediation the AI
// family's.
struct CredentialAccessEvent {
  std::string family;
  std::string decision;
  std::string confidence;
  uint32_t pid = 0;
  std::string image;
  std::string file;
  std::optional<std::string> signer;
  std::optional<bool> trusted;
  std::optional<std::string> owner;
  std::optional<std::string> reader;
  std::optional<std::string> store;
  std::optional<std::string> remediation;
  std::string ts;

  template <class V>
  void describe(V& v) const {
    v.field("event", std::string_view("infostealer_credential_access"));
    v.field("family", family);
    v.field("decision", decision);
    v.field("confidence", confidence);
    v.field("pid", pid);
    v.field("image", image);
    v.field("file", file);
    v.field("signer", signer);
    v.field("trusted", trusted);
    v.field("owner", owner);
    v.field("reader", reader);
    v.field("store", store);
    v.field("remediation", remediation);
    v.field("ts", ts);
  }
};

// "infostealer_credential_sweep": one reader went through the stores of
// several providers (fanout.h).
struct CredentialSweepEvent {
  uint32_t pid = 0;
  std::string image;
  std::string signer;
  bool trusted = false;
  std::vector<std::string> providers;  // ascending
  std::map<std::string, std::string> remediations;
  std::string ts;

  template <class V>
  void describe(V& v) const {
    v.field("event", std::string_view("infostealer_credential_sweep"));
    v.field("family", std::string_view("ai_token"));
    v.field("decision", std::string_view("fanout_sweep"));
    v.field("confidence", std::string_view("high"));
    v.field("pid", pid);
    v.field("image", image);
    v.field("signer", signer);
    v.field("trusted", trusted);
    v.field("providers", providers);
    v.field("store_count", providers.size());
    v.field("remediations", remediations);
    v.field("ts", ts);
  }
};

// The access event with the fields that every family has.
CredentialAccessEvent accessEvent(const char* family, const char* decision, const char* confidence,
                                  const StoreRead& a);
// Records `provider` for the reader in the fan-out counter; a sweep is
// emitted and logged with the reader's signer.
void countProvider(StoreRead& a, const std::string& provider);

}  // namespace monitor
