// The page-scoring frame: the request-local context every stage reads and
// writes, and the rows of the fixed stage order.
//
// PageScorer::score (score.h) builds a ScoreContext at set-up, answers allowlisted
// hosts, then runs the rows of pipelineStages() in order, builds the verdict
// and writes the score log line. The page-heuristic stages (from the
// trusted context to the payment families) run only when the request
// carries a page report.
//
// Values that one heuristic family sets and later stages read live in the
// context too, one record per family, declared in the family's own header
// (heuristics/<family>.h) and reached with c.values<Record>(). Adding a
// family adds its files and one row in stage_table.cpp; this header does not
// change.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "net/url.h"
#include "records/page_signals.h"
#include "records/policy.h"
#include "records/policy_holder.h"
#include "scoring/penalties.h"
#include "scoring/reason_set.h"

namespace scoring {

// The federated sign-in bonuses in use: heuristics.federated_bonus, or the
// top-level federated_bonus when all four of the former are 0.
struct FederatedBonus {
  int64_t google = 0;
  int64_t microsoft = 0;
  int64_t apple = 0;
  int64_t oauthSameSite = 0;
};

// One value-initialised record per family, made on first use. Move-only.
class FamilyValues {
 public:
  template <class T>
  T& get() {
    const void* key = &kKey<T>;
    for (auto& slot : slots_) {
      if (slot.key == key) return *static_cast<T*>(slot.value.get());
    }
    T* made = new T{};
    slots_.push_back({key, Owned(made, [](void* p) { delete static_cast<T*>(p); })});
    return *made;
  }

 private:
  template <class T>
  static constexpr char kKey = 0;  // one address per record type
  using Owned = std::unique_ptr<void, void (*)(void*)>;
  struct Slot {
    const void* key;
    Owned value;
  };
  std::vector<Slot> slots_;
};

// The classifier the pipeline calls in the classifier stage.
using ClassifierFn = std::function<base::Result<double>(std::string_view url)>;

struct ScoreContext {
  // --- set-up ---------------------------------------------------------
  // The scorer's policy holder and classifier; absent in a context built by
  // hand, which then blends with its own policy copy and has no classifier.
  const records::policyHolder* pol = nullptr;
  const ClassifierFn* classifier = nullptr;
  int64_t startMonoNanos = 0;
  std::string raw;                 // the URL exactly as received (the verdict's url)
  std::string trimmed;             // raw without surrounding white space
  std::optional<net::URL> parsed;  // absent when trimmed does not parse
  std::string host;                // parsed host without port, lower case; else empty
  bool isFileProtocol = false;
  std::string fileExtension;       // file pages only
  bool fileFolderTrusted = false;  // file pages only
  std::string etld1;
  ReasonSet tags;
  std::shared_ptr<const records::Policy> cfg;  // the request's policy copy
  FederatedBonus fb;

  // The page report, or nullptr when the request carried none. score()
  // points it at the caller's report, which outlives the request and is
  // only read; what a stage derives from it (the script-obfuscation
  // stage's ScriptObfuscation) lives in the context.
  const records::PageSignals* report() const { return report_; }
  bool hasReport() const { return report_ != nullptr; }
  void setReport(const records::PageSignals* s) { report_ = s; }
  // Makes a copy of s the report (contexts built by hand) and returns it
  // for changes before the stages run.
  records::PageSignals& ownReport(records::PageSignals s) {
    owned_ = std::make_unique<records::PageSignals>(std::move(s));
    report_ = owned_.get();
    return *owned_;
  }
  // Set by the script-obfuscation stage (also when its finding is
  // withheld); the score log line reads ScriptObfuscation as the report's
  // flag or this.
  bool scriptObfuscation = false;
  const net::URL* parsedURL() const { return parsed ? &*parsed : nullptr; }

  // --- running results -------------------------------------------------
  int64_t heur = 0;
  double pPhish = 0;
  int64_t final = 0;
  std::string decision;

  // Adds a tag unless it is empty.
  void addTag(std::string_view tag) {
    if (!tag.empty()) tags.Add(tag);
  }
  // The policy's page_penalties map.
  const PenaltyMap& penalties() const { return cfg->Heuristics.PagePenalties; }
  // heur += w, wrapping (weights come from the policy file).
  void addWeight(int64_t w);
  // The classifier's probability for `url`; "model not initialized" without
  // a classifier.
  base::Result<double> classify(std::string_view url) const;
  // BlendML with the classifier switch read from a fresh copy of the
  // scorer's policy (blend.h).
  int64_t blend(int64_t heuristicScore, double pPhish, int64_t mlBoostMax) const;

  // The values record of a family (heuristics/<family>.h), value-initialised
  // until its stage sets it.
  template <class T>
  T& values() {
    return families_.get<T>();
  }

 private:
  const records::PageSignals* report_ = nullptr;
  std::unique_ptr<records::PageSignals> owned_;
  FamilyValues families_;
};

// One row of the fixed order: stages first..last, run by fn.
struct PipelineStage {
  int first;
  int last;
  const char* name;
  bool needsReport;  // skipped as a whole without a page report
  void (*fn)(ScoreContext&);
};

// The stages after the allowlist, in the order they run (stage_table.cpp).
std::span<const PipelineStage> pipelineStages();

}  // namespace scoring
