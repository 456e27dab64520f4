// What the payment-fraud signals read from a document's text: routing
// numbers with the accounts printed near them, the bank named near a label,
// e-mail addresses, and the vendor the document claims to come from; and the
// short hashes a verdict carries after a fraud-list match.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "textsim/textsim.h"

namespace pdf {

struct ExtractedRouting {
  std::string Routing;  // nine digits
  std::string Account;  // five to seventeen digits, or empty
  bool operator==(const ExtractedRouting&) const = default;
};

struct ExtractedEmail {
  std::string Local;   // as written
  std::string Domain;  // lower-cased
  bool operator==(const ExtractedEmail&) const = default;
};

// Routing numbers printed with an account near them, then those printed
// after a routing label alone, each once, in order of first appearance.
std::vector<ExtractedRouting> extractRoutings(std::string_view text);
// The bank named after the first bank label ("bank", "bank name",
// "beneficiary bank"; not the word "bank" in a phrase such as "bank details
// below"), else after the first payee label ("payable to", "remit to"); cut
// before a run of two blanks; empty when there is none.
std::string extractBankNameNear(std::string_view text);
// Every address, each once (local part and domain ignoring case).
std::vector<ExtractedEmail> extractEmails(std::string_view text);

// The lower-cased words of a bank name (runs of a-z and 0-9) without the
// words every bank name has ("bank", "national", "na", ...).
std::set<std::string> bankTokens(std::string_view name);
// Either name has no words left, or the words of one are all in the other.
bool bankNamesEquivalent(std::string_view a, std::string_view b);

// The longest vendor name in the file name ("filename"), else in the text
// ("text"); {"", ""} when neither names one.
std::pair<std::string, std::string> findVendorInText(std::string_view sourceFile,
                                                     std::string_view text,
                                                     const std::vector<std::string>& vendors);
// The first address whose domain imitates `canonical`, with its score.
struct DomainLookalike {
  std::string domain;
  textsim::LookalikeResult result;
};
std::optional<DomainLookalike> emailDomainLookalikeMatch(const std::vector<ExtractedEmail>& emails,
                                                         std::string_view canonical);
// A domain that looks related to the vendor's without being a look-alike:
// the same name before the last dot, or the vendor's name inside it.
bool plausiblyRelatedDomain(std::string_view candidate, std::string_view canonical,
                            std::string_view vendor);

// The first 12 hex digits of SHA-256 over the routing number (empty for
// none), and over routing ":" account (empty when either is empty).
std::string hashRouting(std::string_view routing);
std::string hashRoutingAccount(std::string_view routing, std::string_view account);

}  // namespace pdf
