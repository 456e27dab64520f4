// The payment-fraud signals: routing numbers on the fraud list or with a bad
// checksum, a bank name that does not belong to the routing number printed
// beside it, and e-mail domains that imitate the vendor's; and the verdict's
// fraud hashes.
#include "pdf/signals/payment.h"

#include <openssl/sha.h>
#include <re2/re2.h>

#include <array>
#include <cstdlib>
#include <unordered_set>

#include "base/format.h"
#include "base/log.h"
#include "base/strings.h"
#include "pdf/scoring.h"
#include "refdata/refdata.h"

namespace pdf {

namespace {

// Built before the agent starts; a pattern that does not compile ends it.
const RE2& mustCompile(const char* pattern) {
  // Never deleted, so the reference returned stays valid for every later call, including calls
  // made while the process exits.
  auto* re = new RE2(pattern);  // lives for the process
  if (!re->ok()) {
    base::log::printf("[pdf_signals] pattern %q does not compile: %s", pattern, re->error());
    std::abort();
  }
  return *re;
}

// Group 1 is nine digits after a label such as "routing", "routing no.", "ABA #" or "RTN",
// optionally followed by a payment-rail word and one separator; for example, "ABA ACH: 123456789"
// gives "123456789". The closing \b keeps it from taking nine digits out of a longer run.
const RE2& routingLabelPattern = mustCompile(
    R"((?i)\b(?:routing(?:[\s_-]*(?:number|no\.?|#))?|aba(?:[\s_-]*(?:number|no\.?|#))?|rtn)(?:[\s_-]+(?:ACH/EFT|ACH|EFT|WIRE\s+TRANSFER|WIRE|SWIFT|IBAN|BSB|RTGS|NEFT|DOM\.\s*WIRES|DOMESTIC|INTERNATIONAL|INTL\.\s*WIRES|INTL|DOM|BANK))?\s*[:#=.\-]?\s*(\d{9})\b)");
// Group 1 is nine digits and group 2 is an account of 5 to 17 digits after an account label. At
// most 80 characters may lie between them, none of them a digit, and the lazy gap stops at the
// nearest account label.
const RE2& accountNearRoutingPattern = mustCompile(
    R"((?i)(\d{9})[^\d]{1,80}?\b(?:account|acct|acc\.?|a/c)[\s_-]*(?:number|no\.?|#)?\s*[:#=.\-]?\s*(\d{5,17})\b)");
// Group 1 is the name: a letter, then 2 to 80 letters, digits, spaces or .,&'/-, so it stops at a
// newline, a colon or any other character outside that class.
const RE2& bankNamePattern = mustCompile(
    R"((?i)\b(?:bank(?:\s+name)?|payable\s+to|remit\s+to|beneficiary\s+bank)\s*[:#=.\-]?\s*([A-Za-z][A-Za-z0-9 .,&'/-]{2,80}))");
// Group 1 is the local part and group 2 the domain, which must end in a dot and at least two
// letters; \p{L} and \p{N} let letters and digits of any script into the domain.
const RE2& emailPattern = mustCompile(R"((?i)([A-Za-z0-9._%+-]+)@([\p{L}\p{N}.-]+\.[\p{L}]{2,}))");

// The words that bankTokens drops from a bank name; the set is allocated once and never freed.
const std::unordered_set<std::string>& bankStopwords() {
  static const auto* words = new std::unordered_set<std::string>{
      "bank",         "national", "association", "na",    "n.a",  "the",  "of",
      "company",      "co",       "co.",         "inc",   "inc.", "corp", "corporation",
      "incorporated", "ltd",      "limited",     "trust", "and"};
  return *words;
}
// Calling bankStopwords here builds the set during static initialization instead of on its first
// use.
[[maybe_unused]] const bool kStopwordsBuilt = !bankStopwords().empty();

// Every non-overlapping match, left to right, with its groups.
template <size_t N>
std::vector<std::array<std::string_view, N + 1>> findAll(const RE2& re, std::string_view text) {
  std::vector<std::array<std::string_view, N + 1>> out;
  // A group that did not take part in the match has a null data pointer and size 0, so it becomes
  // an empty view.
  const re2::StringPiece piece(text.data(), text.size());
  size_t pos = 0;
  while (pos <= text.size()) {
    re2::StringPiece m[N + 1];
    if (!re.Match(piece, pos, text.size(), RE2::UNANCHORED, m, static_cast<int>(N + 1))) break;
    std::array<std::string_view, N + 1> groups;
    for (size_t i = 0; i <= N; ++i) groups[i] = std::string_view(m[i].data(), m[i].size());
    out.push_back(groups);
    const size_t end = static_cast<size_t>(m[0].data() - text.data()) + m[0].size();
    // An empty match moves on by one character; otherwise the loop would match the same place
    // forever. Because the loop runs while pos <= size, an empty match at the very end is still
    // tried.
    pos = m[0].empty() ? end + 1 : end;
  }
  return out;
}

// Keeps the first 6 of the 32 digest bytes, each printed as two lower-case hex digits, which gives
// 12 characters.
std::string first12OfSHA256(std::string_view data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  std::string out;
  for (int i = 0; i < 6; ++i) base::appendFormat(out, "%02x", static_cast<unsigned>(digest[i]));
  return out;
}

bool contentBlank(const std::string& text) { return base::trimSpace(text).empty(); }

}  // namespace

std::vector<ExtractedRouting> extractRoutings(std::string_view text) {
  std::vector<ExtractedRouting> out;
  if (text.empty()) return out;
  // Deduplicates on the pair, so one routing number printed with two different accounts yields two
  // entries.
  std::set<std::pair<std::string, std::string>> pairs;
  std::set<std::string> withAccount;
  // Runs the routing-with-account pass first, so every routing that has an account comes before
  // every labelled-only routing.
  for (const auto& m : findAll<2>(accountNearRoutingPattern, text)) {
    std::string routing(m[1]), account(m[2]);
    if (!pairs.insert({routing, account}).second) continue;
    withAccount.insert(routing);
    out.push_back({std::move(routing), std::move(account)});
  }
  std::set<std::string> labelled;
  for (const auto& m : findAll<1>(routingLabelPattern, text)) {
    std::string routing(m[1]);
    // Skips a routing already found with an account. For "Routing: 123456789 Account: 98765", the
    // first pass yields {123456789, 98765}, and the labelled match of 123456789 is then dropped.
    if (withAccount.count(routing) || !labelled.insert(routing).second) continue;
    out.push_back({std::move(routing), ""});
  }
  return out;
}

namespace {

// Words that, right after the word "bank", make it part of a phrase ("our
// bank details below", "bank transfer", "Chase Bank routing number") rather
// than a label before the bank's name.
bool bankPhraseWord(std::string_view word) {
  static const auto* words = new std::unordered_set<std::string>{
      "account",    "accounts", "acct",     "address",     "balance", "card",     "cards",
      "charge",     "charges",  "code",     "codes",       "deposit", "deposits", "detail",
      "details",    "draft",    "drafts",   "fee",         "fees",    "holiday",  "holidays",
      "iban",       "id",       "info",     "information", "loan",    "loans",    "no",
      "number",     "payment",  "payments", "reference",   "routing", "sort",     "statement",
      "statements", "swift",    "transfer", "transfers",   "wire",    "wires",    "aba"};
  return words->count(base::toLowerASCII(word)) != 0;
}

// The first word of a name: its leading run of letters.
std::string_view firstWord(std::string_view name) {
  size_t n = 0;
  while (n < name.size() &&
         ((name[n] >= 'a' && name[n] <= 'z') || (name[n] >= 'A' && name[n] <= 'Z'))) {
    ++n;
  }
  return name.substr(0, n);
}

}  // namespace

std::string extractBankNameNear(std::string_view text) {
  // A bank label ("bank", "bank name", "beneficiary bank") names the bank;
  // a payee label ("payable to", "remit to") names the bank only on a
  // document that has no bank label, since an invoice's payee is most often
  // the company itself. The word "bank" in a phrase is no label.
  std::string payee;
  size_t pos = 0;
  while (pos < text.size()) {
    re2::StringPiece m[2];
    if (!bankNamePattern.Match(re2::StringPiece(text.data(), text.size()), pos, text.size(),
                               RE2::UNANCHORED, m, 2)) {
      break;
    }
    const std::string_view whole(m[0].data(), m[0].size());
    const std::string_view group(m[1].data(), m[1].size());
    // Read on from the name, so that a label inside a name is seen.
    pos = static_cast<size_t>(group.data() - text.data()) + 1;
    std::string_view s = base::trimSpace(group);
    // Cuts at the first run of two spaces, where text laid out in columns usually moves on to
    // another field; when there is none, find gives npos and the whole name is kept.
    s = base::trimSpace(s.substr(0, s.find("  ")));
    // The label and its separator: what the match holds before the name.
    const std::string label =
        base::toLowerASCII(whole.substr(0, static_cast<size_t>(group.data() - whole.data())));
    // rfind with position 0 is a starts-with test.
    if (label.rfind("payable", 0) == 0 || label.rfind("remit", 0) == 0) {
      if (payee.empty()) payee.assign(s);
      continue;
    }
    // Only the label "bank" on its own counts as bare. "bank name" contains "name", and
    // "beneficiary bank" starts with another word, so both are always accepted.
    const bool bareBank = label.rfind("bank", 0) == 0 && label.find("name") == std::string::npos;
    // For "bank transfer to", firstWord gives "transfer", which is a phrase word, so the match is
    // skipped.
    if (bareBank && bankPhraseWord(firstWord(s))) continue;
    return std::string(s);
  }
  return payee;
}

std::vector<ExtractedEmail> extractEmails(std::string_view text) {
  std::vector<ExtractedEmail> out;
  if (text.empty()) return out;
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto& m : findAll<2>(emailPattern, text)) {
    ExtractedEmail e{std::string(m[1]), base::toLower(m[2])};
    if (!seen.insert({base::toLower(e.Local), e.Domain}).second) continue;
    out.push_back(std::move(e));
  }
  return out;
}

// For "First National Bank of Omaha", the lower-cased runs are first, national, bank, of and
// omaha; once the stopwords are dropped, {"first", "omaha"} remains.
std::set<std::string> bankTokens(std::string_view name) {
  const std::string lower = base::toLower(name);
  std::set<std::string> out;
  std::string word;
  auto flush = [&] {
    if (!word.empty() && !bankStopwords().count(word)) out.insert(word);
    word.clear();
  };
  for (char c : lower) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      word += c;
    } else {
      flush();
    }
  }
  flush();
  return out;
}

bool bankNamesEquivalent(std::string_view a, std::string_view b) {
  const std::set<std::string> ta = bankTokens(a), tb = bankTokens(b);
  // If either name is nothing but stopwords or punctuation, there is nothing to compare, so the
  // names count as equivalent and no mismatch is raised.
  if (ta.empty() || tb.empty()) return true;
  auto subset = [](const std::set<std::string>& x, const std::set<std::string>& y) {
    for (const auto& w : x) {
      if (!y.count(w)) return false;
    }
    return true;
  };
  // One-way containment is enough: {"first"} from "First Bank" is a subset of {"first", "omaha"},
  // so the two names are treated as the same bank.
  return subset(ta, tb) || subset(tb, ta);
}

std::pair<std::string, std::string> findVendorInText(std::string_view sourceFile,
                                                     std::string_view text,
                                                     const std::vector<std::string>& vendors) {
  if (vendors.empty()) return {};
  // The vendor list is matched case-insensitively against the lower-cased haystack, but the vendor
  // is returned as written. With "Acme" and "Acme Supply", "acme supply inv.pdf" gives "Acme
  // Supply", and on equal lengths the earlier vendor wins.
  auto longestIn = [&](const std::string& hay) -> std::string {
    std::string best;
    size_t bestLen = 0;
    for (const std::string& v : vendors) {
      const std::string lv = base::toLower(v);
      if (lv.size() > bestLen && hay.find(lv) != std::string::npos) {
        best = v;
        bestLen = lv.size();
      }
    }
    return best;
  };
  const std::string file = base::toLower(sourceFile);
  if (!file.empty()) {
    // A vendor found in the file name wins even if the body names a different vendor that is
    // longer.
    if (std::string v = longestIn(file); !v.empty()) return {v, "filename"};
  }
  const std::string body = base::toLower(text);
  if (!body.empty()) {
    if (std::string v = longestIn(body); !v.empty()) return {v, "text"};
  }
  return {};
}

std::optional<DomainLookalike> emailDomainLookalikeMatch(const std::vector<ExtractedEmail>& emails,
                                                         std::string_view canonical) {
  if (canonical.empty()) return std::nullopt;
  // Checks addresses in the order they were extracted and stops at the first one that
  // LookalikeScore marks as matched.
  for (const ExtractedEmail& e : emails) {
    textsim::LookalikeResult r = textsim::LookalikeScore(e.Domain, canonical);
    if (r.Matched) return DomainLookalike{e.Domain, std::move(r)};
  }
  return std::nullopt;
}

bool plausiblyRelatedDomain(std::string_view candidate, std::string_view canonical,
                            std::string_view vendor) {
  const std::string cand = base::toLower(base::trimSpace(candidate));
  const std::string canon = base::toLower(base::trimSpace(canonical));
  // An identical domain is the vendor's own, so it is never reported as related.
  if (cand.empty() || canon.empty() || cand == canon) return false;
  // The stem is everything before the last dot: "acme.net" and "acme.com" both give "acme". A
  // domain with no dot is its own stem, since rfind returns npos.
  auto stem = [](const std::string& d) { return d.substr(0, d.rfind('.')); };
  const std::string s = stem(cand);
  if (!s.empty() && s == stem(canon)) return true;
  const std::string v = base::toLower(base::trimSpace(vendor));
  // The vendor must be at least 4 characters long to count as a substring. For example, vendor
  // "acme" is found in "acme-billing.com", but a 3-letter vendor never matches this way.
  return v.size() >= 4 && cand.find(v) != std::string::npos;
}

std::string hashRouting(std::string_view routing) {
  if (routing.empty()) return "";
  return first12OfSHA256(routing);
}

std::string hashRoutingAccount(std::string_view routing, std::string_view account) {
  if (routing.empty() || account.empty()) return "";
  std::string joined(routing);
  joined += ':';
  joined.append(account);
  // The colon separates the parts, so routing "1" with account "23" does not hash like routing
  // "12" with account "3".
  return first12OfSHA256(joined);
}

std::optional<records::PdfFraudHashes> buildPDFFraudHashes(
    const std::optional<pdfFraudPIIRecord>& rec) {
  // A record without a routing number produces no hashes; the routing-and-account hash is added
  // only when an account was captured too.
  if (!rec || rec->Routing.empty()) return std::nullopt;
  records::PdfFraudHashes h;
  h.RoutingHash = hashRouting(rec->Routing);
  if (!rec->Account.empty()) h.RoutingAccountHash = hashRoutingAccount(rec->Routing, rec->Account);
  return h;
}

void signalRoutingFraudAndChecksum(pdfScoringContext& ctx) {
  // Both the fraud-list lookup and the checksum come from reference data, so without it the signal
  // does nothing.
  if (!ctx.refdata) return;
  const std::string text = ctx.contentText();
  if (contentBlank(text)) return;
  bool fullPair = false, routingOnly = false, badChecksum = false;
  for (const ExtractedRouting& e : extractRoutings(text)) {
    // After a full routing-and-account match, no further routings are looked up, though later ones
    // are still checked for a valid checksum.
    if (!fullPair) {
      const refdata::FraudAccountMatch m = ctx.refdata->LookupFraudAccount(e.Routing, e.Account);
      if (m.FullPairMatch) {
        ctx.applyPenalty("pdf_routing_known_fraud_critical");
        ctx.fraudPIIRecord = pdfFraudPIIRecord{e.Routing, e.Account};
        base::log::printf(
            "[pdf_signals] FRAUD ACCOUNT MATCH routing=%s (account hashed before SIEM)", e.Routing);
        fullPair = true;
        // Skips the checksum test for the routing that matched in full, since the critical penalty
        // has already been applied.
        continue;
      }
      if (m.RoutingOnlyMatch && !routingOnly) {
        ctx.applyPenalty("pdf_routing_known_fraud_routing_only_high");
        // A routing-only record can be replaced later by a full-pair match on a later routing,
        // which then stops any further lookups.
        ctx.fraudPIIRecord = pdfFraudPIIRecord{e.Routing, e.Account};
        base::log::printf("[pdf_signals] FRAUD ROUTING (routing-only) match routing=%s", e.Routing);
        routingOnly = true;
      }
    }
    // The checksum penalty is applied at most once, for the first routing that fails.
    if (!badChecksum && !refdata::ABAChecksumValid(e.Routing)) {
      ctx.applyPenalty("pdf_routing_aba_checksum_invalid");
      badChecksum = true;
    }
  }
}

void signalBankNameMismatch(pdfScoringContext& ctx) {
  if (!ctx.refdata) return;
  const std::string text = ctx.contentText();
  if (contentBlank(text)) return;
  const std::vector<ExtractedRouting> routings = extractRoutings(text);
  if (routings.empty()) return;
  const std::string invoiceBank = extractBankNameNear(text);
  if (invoiceBank.empty()) return;
  for (const ExtractedRouting& e : routings) {
    const std::string registry = refdata::LookupBankByRouting(e.Routing);
    // A routing missing from the registry is skipped, not counted as a mismatch.
    if (registry.empty() || bankNamesEquivalent(registry, invoiceBank)) continue;
    base::log::printf("[pdf_signals] bank-name mismatch routing=%s registry=%q invoice=%q",
                      e.Routing, registry, invoiceBank);
    ctx.applyPenalty("pdf_routing_bank_name_mismatch_high");
    // Applies one penalty, for the first routing whose registry bank differs from the name on the
    // invoice.
    return;
  }
}

void signalEmailDomainLookalike(pdfScoringContext& ctx) {
  if (!ctx.refdata) return;
  const std::string text = ctx.contentText();
  if (contentBlank(text)) return;
  const std::vector<std::string> vendors = ctx.refdata->VendorTokens();
  if (vendors.empty()) return;
  auto [vendor, strategy] = findVendorInText(ctx.sourceFile, text, vendors);
  // Written before the empty check, so a document with no vendor found clears these fields to
  // empty strings.
  ctx.vendorName = vendor;
  ctx.vendorStrategy = strategy;
  if (vendor.empty()) return;
  const std::string canonical = ctx.refdata->CanonicalDomainForVendor(vendor);
  if (canonical.empty()) return;
  const std::vector<ExtractedEmail> emails = extractEmails(text);
  if (auto hit = emailDomainLookalikeMatch(emails, canonical)) {
    base::log::printf(
        "[pdf_signals] email-domain homoglyph: %s vs %s (conf=%s dist=%d normalized=%s) via "
        "vendor=%s strategy=%s",
        hit->domain, canonical, hit->result.Confidence, hit->result.Distance,
        hit->result.Normalized, vendor, strategy);
    ctx.applyPenalty("pdf_email_domain_homoglyph_high");
    return;
  }
  // Only logs domains that look related to the vendor's domain but were not flagged as lookalikes;
  // this loop applies no penalty.
  for (const ExtractedEmail& e : emails) {
    if (!plausiblyRelatedDomain(e.Domain, canonical, vendor)) continue;
    base::log::printf(
        "[pdf_signals][v1.1_dataset] lookalike_skipped candidate=%q canonical=%q vendor=%q "
        "strategy=%q (v1 primitive returned no-match; flagged for v1.1 attack-class analysis)",
        e.Domain, canonical, vendor, strategy);
  }
}

}  // namespace pdf
