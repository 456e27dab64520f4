/*
 * Tests the payment-text extractors and helpers directly, then runs three signals over page text:
 * routing fraud and checksum, bank-name mismatch, and e-mail domain look-alike. Refdata writes one
 * fraud-account file to a temporary folder. It also triggers the built-in tables' one-time log
 * lines before any case captures logs. runSignals weights five tags, builds a scoring context from
 * the text and an optional source file name, and calls the signals in a fixed order. It returns
 * the tags, the fraud record, the chosen vendor and strategy, and the log lines, so each case can
 * check all of them.
 */
#include "pdf/signals/payment.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pdf/scoring.h"
#include "refdata/refdata.h"
#include "support/log_capture.h"
#include "support/test_support.h"

namespace pdf {

// Declared here so the tests can call each signal directly instead of through evaluatePDFSignals.
void signalRoutingFraudAndChecksum(pdfScoringContext&);
void signalBankNameMismatch(pdfScoringContext&);
void signalEmailDomainLookalike(pdfScoringContext&);

namespace {

using testsupport::LogCapture;

// The five tags weighted at 10 in every run; the tests compare tags and logs, not the score.
const char* const kTags[] = {
    "pdf_routing_known_fraud_critical", "pdf_routing_known_fraud_routing_only_high",
    "pdf_routing_aba_checksum_invalid", "pdf_routing_bank_name_mismatch_high",
    "pdf_email_domain_homoglyph_high"};

// A reference-data folder: one listed pair, one routing-only number with its
// two documented pairs, and a pair under a number with a bad checksum.
class Refdata {
 public:
  // Lists 021000021 with account 12345678, 121000248 with no account, and 123456789 with 55555.
  // The # lines hold two more pairs for 121000248, yet a pair with account 99999 still matches
  // only as routing-only.
  Refdata() {
    testsupport::writeFile(dir_.file("fraud_accounts.txt"),
                           "021000021,12345678\n"
                           "# 121000248,111\n"
                           "# 121000248,222\n"
                           "121000248\n"
                           "123456789,55555\n");
    auto s = refdata::Sources::New(dir_.path(), base::systemClock());
    sources_ = *s;
    // The built-in tables log once, when first used.
    refdata::LookupBankByRouting("");
    sources_->VendorTokens();
  }
  // Hands the sources' current snapshot to a scoring context.
  std::shared_ptr<const refdata::Snapshot> get() const { return sources_->snapshot(); }

 private:
  // Declared before sources_, so the folder is created first, and sources_ is destroyed before the
  // folder is removed.
  testsupport::TempDir dir_{"payment-test"};
  std::shared_ptr<refdata::Sources> sources_;
};

struct SignalRun {
  std::vector<std::string> tags;
  std::optional<pdfFraudPIIRecord> record;
  std::string vendor, strategy;
  std::vector<std::string> logs;
};

// The Refdata is a function-local static, built once on the first call and shared by all cases.
// Its warm-up logs therefore fall outside any case's capture. Passing false for withRefdata gives
// the context a null snapshot.
SignalRun runSignals(const std::string& text, const std::string& sourceFile = "",
                     bool withRefdata = true) {
  static const Refdata ref;
  ParsedPDF rec;
  rec.Text = text;
  auto policy = std::make_shared<records::Policy>();
  for (const char* t : kTags) policy->Heuristics.PagePenalties[t] = 10;
  // The source file name lets the e-mail signal take its vendor from the file name, as the
  // file-name strategy cases show.
  pdfScoringContext ctx(rec, "", sourceFile, withRefdata ? ref.get() : nullptr, policy, true);
  LogCapture log;
  // This order fixes the order of the log lines: routing matches come first, in text order, then
  // the bank-name mismatch, then the e-mail line.
  signalRoutingFraudAndChecksum(ctx);
  signalBankNameMismatch(ctx);
  signalEmailDomainLookalike(ctx);
  return {ctx.reasons.ListSorted(), ctx.fraudPIIRecord, ctx.vendorName, ctx.vendorStrategy,
          log.lines()};
}

// Routing and account pairs come first, then numbers after a routing label, each number once. The
// repeated pair, the second 021000021 after "routing number" and the second 026009593 are dropped.
// Label-only numbers keep an empty account, and a ten-digit phone number yields nothing.
TEST(ExtractRoutings, PairsFirstThenLabelsEachOnce) {
  const std::string text =
      "Routing: 021000021 Account: 12345678\n"
      "ABA 121000248\n"
      "routing number 021000021\n"
      "RTN ACH: 026009593 and again ABA# 026009593\n"
      "021000021 acct no. 12345678\n";
  EXPECT_EQ(extractRoutings(text),
            (std::vector<ExtractedRouting>{
                {"021000021", "12345678"}, {"121000248", ""}, {"026009593", ""}}));
  EXPECT_TRUE(extractRoutings("").empty());
  EXPECT_TRUE(extractRoutings("call 5551234567 now").empty());
}

// The name after "Bank Name:" stops before the double space, while a payee label keeps the rest of
// its line, routing number and all. "Bank details:", "bank transfer to:", an unlabelled bank and
// "BANK ACCOUNT:" give no name. Among payee labels the first wins.
TEST(ExtractBankNameNear, Table) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"Bank Name: Wells Fargo  Routing 121000248", "Wells Fargo"},
      {"no label here", ""},
      // The word "bank" in a phrase is no label; the label after it is read.
      {"Please find our bank details below for payment within 30 days.\n"
       "Bank: JPMorgan Chase Bank, N.A.\nRouting number: 021000021",
       "JPMorgan Chase Bank, N.A."},
      {"Bank details: Citibank N.A.", ""},
      {"Pay by bank transfer to: Capital One, N.A.", ""},
      {"Chase Bank routing number 021000021", ""},
      {"BANK ACCOUNT: 5566778899\nBank: Citibank", "Citibank"},
      // A payee label counts only where no bank label names the bank.
      {"Remit to: Acme Corp, Inc.\nBank: Other", "Other"},
      {"Make checks payable to Litware LLC.\nBeneficiary bank: The Bank of New York Mellon",
       "The Bank of New York Mellon"},
      {"Remit to: Wells Fargo Bank, N.A., routing 121000248",
       "Wells Fargo Bank, N.A., routing 121000248"},
      {"Remit to: Acme Corp\nPayable to: Other Corp", "Acme Corp"},
  };
  for (const Case& c : cases) EXPECT_EQ(extractBankNameNear(c.text), c.want) << c.text;
}

// The domain is lowered and the local part kept as written. The second address differs only in
// case and is listed once. A non-ASCII letter in the domain stays as written.
TEST(ExtractEmails, LocalAsWrittenDomainLowered) {
  EXPECT_EQ(extractEmails("A.B@Example.COM, a.b@example.com; x@micr\u043Esoft.com"),
            (std::vector<ExtractedEmail>{{"A.B", "example.com"}, {"x", "micr\u043Esoft.com"}}));
}

// Case, punctuation and suffixes such as Bank and NA are ignored, and JPMorgan Chase matches
// Chase. Per the last case, "The Bank of" matches anything.
TEST(BankNamesEquivalent, Table) {
  struct Case {
    const char* a;
    const char* b;
    bool want;
  };
  const Case cases[] = {
      {"Wells Fargo Bank NA", "Wells Fargo", true},
      {"Wells Fargo Bank, N.A.", "WELLS FARGO", true},
      {"JPMorgan Chase Bank NA", "Chase", true},
      {"Wells Fargo Bank NA", "Chase", false},
      {"The Bank of", "Anything", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(bankNamesEquivalent(c.a, c.b), c.want) << c.a << " / " << c.b;
}

// Another TLD or a hyphenated vendor suffix counts as related. The canonical domain itself, even
// in other case, an extra letter as in upsx, and an empty candidate do not.
TEST(PlausiblyRelatedDomain, Table) {
  EXPECT_TRUE(plausiblyRelatedDomain("paypal.net", "paypal.com", "x"));
  EXPECT_TRUE(plausiblyRelatedDomain("paypal-billing.com", "paypal.com", "PayPal"));
  EXPECT_FALSE(plausiblyRelatedDomain("paypal.com", "PAYPAL.com", "paypal"));
  EXPECT_FALSE(plausiblyRelatedDomain("upsx.com", "ups.com", "ups"));
  EXPECT_FALSE(plausiblyRelatedDomain("", "paypal.com", "paypal"));
}

TEST(FraudHashes, TwelveHexDigitsOfSHA256) {
  // sha256("021000021") and sha256("021000021:12345678"), first 12 digits.
  EXPECT_EQ(hashRouting("021000021"), "1f873cdde0ca");
  EXPECT_EQ(hashRoutingAccount("021000021", "12345678"), "01c202da505b");
  // An empty routing or an empty account gives an empty hash, not a hash of the empty string.
  EXPECT_EQ(hashRouting(""), "");
  EXPECT_EQ(hashRoutingAccount("021000021", ""), "");
  // No record, or a record with an empty routing, gives no hashes. A routing without an account
  // gives the routing hash with an empty pair hash.
  EXPECT_FALSE(buildPDFFraudHashes(std::nullopt).has_value());
  EXPECT_FALSE(buildPDFFraudHashes(pdfFraudPIIRecord{"", "1"}).has_value());
  auto h = buildPDFFraudHashes(pdfFraudPIIRecord{"021000021", ""});
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(h->RoutingHash, "1f873cdde0ca");
  EXPECT_EQ(h->RoutingAccountHash, "");
}

// After a full pair match, a later routing-only number adds no tag. A routing-only hit before it
// adds the high tag, and the record then holds the full pair. Any number of bad checksums gives
// one tag, and the listed pair 123456789 is not checksum-tested. A bank label naming the
// registry's bank gives no mismatch, and only the first mismatching number is logged.
TEST(PaymentSignals, Table) {
  // The log names the routing number but never prints the account.
  const std::string fullHit =
      "[pdf_signals] FRAUD ACCOUNT MATCH routing=021000021 (account hashed before SIEM)";
  const std::string onlyHit = "[pdf_signals] FRAUD ROUTING (routing-only) match routing=121000248";
  struct Case {
    const char* name;
    std::string text;
    std::string sourceFile;
    std::vector<std::string> tags;
    std::optional<pdfFraudPIIRecord> record;
    std::vector<std::string> logs;
  };
  // In the e-mail cases, a vendor in the file name decides over one in the text. A folded
  // look-alike like paypa1 reports distance 0 and high confidence, while adobbe is one edit away
  // with medium confidence. The canonical domain is neither tagged nor logged; a related domain is
  // logged but not tagged. Blank text gives nothing even with a vendor file name.
  const Case cases[] = {
      {"full pair, then a routing-only number: only the critical tag",
       "Routing: 021000021 Account: 12345678\nABA 121000248\n",
       "",
       {"pdf_routing_known_fraud_critical"},
       pdfFraudPIIRecord{"021000021", "12345678"},
       {fullHit}},
      {"routing-only first: both tags, the record is the full pair",
       "Routing 121000248 Acct 99999\nRouting 021000021 Account 12345678\n",
       "",
       {"pdf_routing_known_fraud_critical", "pdf_routing_known_fraud_routing_only_high"},
       pdfFraudPIIRecord{"021000021", "12345678"},
       {onlyHit, fullHit}},
      {"routing-only after a label alone: no account",
       "Wire to ABA: 121000248",
       "",
       {"pdf_routing_known_fraud_routing_only_high"},
       pdfFraudPIIRecord{"121000248", ""},
       {onlyHit}},
      {"two bad checksums: one tag",
       "Routing 111111111 and ABA 222222222",
       "",
       {"pdf_routing_aba_checksum_invalid"},
       std::nullopt,
       {}},
      {"the matched pair is not checksum-tested",
       "123456789 account 55555",
       "",
       {"pdf_routing_known_fraud_critical"},
       pdfFraudPIIRecord{"123456789", "55555"},
       {"[pdf_signals] FRAUD ACCOUNT MATCH routing=123456789 (account hashed before SIEM)"}},
      {"the registry's bank named: no mismatch",
       "Bank: Wells Fargo  \nRouting: 121000248 Account 99999\n",
       "",
       {"pdf_routing_known_fraud_routing_only_high"},
       pdfFraudPIIRecord{"121000248", "99999"},
       {onlyHit}},
      {"the registry's bank named after a line about the bank details: no mismatch",
       "Please find our bank details below for payment within 30 days.\n"
       "Bank: JPMorgan Chase Bank, N.A.\nRouting number: 021000021\n",
       "",
       {},
       std::nullopt,
       {}},
      {"another bank named after a line about the bank details: a mismatch",
       "Our bank details have changed, wire today.\nBank: Wells Fargo Bank\n"
       "Routing number: 021000021\n",
       "",
       {"pdf_routing_bank_name_mismatch_high"},
       std::nullopt,
       {"[pdf_signals] bank-name mismatch routing=021000021 registry=\"JPMorgan Chase Bank NA\" "
        "invoice=\"Wells Fargo Bank\""}},
      {"another bank: one mismatch however many numbers follow",
       "Bank name: First Example\nABA 026009593\nABA 021000089\n",
       "",
       {"pdf_routing_bank_name_mismatch_high"},
       std::nullopt,
       {"[pdf_signals] bank-name mismatch routing=026009593 registry=\"Bank of America NA\" "
        "invoice=\"First Example\""}},
      {"folded e-mail domain of the file name's vendor",
       "Questions? billing@paypa1.com",
       "PayPal-invoice.pdf",
       {"pdf_email_domain_homoglyph_high"},
       std::nullopt,
       {"[pdf_signals] email-domain homoglyph: paypa1.com vs paypal.com (conf=high dist=0 "
        "normalized=paypal.com) via vendor=paypal strategy=filename"}},
      {"the file name decides over a longer name in the text",
       "Salesforce renewal, reply to sales@adobbe.com",
       "adobe_invoice.pdf",
       {"pdf_email_domain_homoglyph_high"},
       std::nullopt,
       {"[pdf_signals] email-domain homoglyph: adobbe.com vs adobe.com (conf=medium dist=1 "
        "normalized=adobbe.com) via vendor=adobe strategy=filename"}},
      {"Cyrillic o in the text's vendor domain",
       "Microsoft 365 renewal: pay@micr\u043Esoft.com",
       "",
       {"pdf_email_domain_homoglyph_high"},
       std::nullopt,
       {"[pdf_signals] email-domain homoglyph: micr\u043Esoft.com vs microsoft.com (conf=high "
        "dist=0 normalized=microsoft.com) via vendor=microsoft strategy=text"}},
      {"the canonical domain itself and a related one: logged, not tagged",
       "PayPal: billing@paypal.com or help@paypal-billing.com",
       "",
       {},
       std::nullopt,
       {"[pdf_signals][v1.1_dataset] lookalike_skipped candidate=\"paypal-billing.com\" "
        "canonical=\"paypal.com\" vendor=\"paypal\" strategy=\"text\" (v1 primitive returned "
        "no-match; flagged for v1.1 attack-class analysis)"}},
      {"blank text", " \n\t", "paypal.pdf", {}, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    // Reference data stays on, so every case reads the same fraud file.
    SignalRun r = runSignals(c.text, c.sourceFile);
    EXPECT_EQ(r.tags, c.tags) << c.name;
    // The record must be present exactly when expected; its fields are compared only when both
    // exist.
    EXPECT_EQ(r.record.has_value(), c.record.has_value()) << c.name;
    if (r.record && c.record) {
      EXPECT_EQ(r.record->Routing, c.record->Routing) << c.name;
      EXPECT_EQ(r.record->Account, c.record->Account) << c.name;
    }
    EXPECT_EQ(r.logs, c.logs) << c.name;
  }
}

// A vendor name found in the text is reported with the text strategy. Text with no known vendor
// and no payment data leaves both fields empty and logs nothing.
TEST(PaymentSignals, VendorFoundOrNot) {
  SignalRun found = runSignals("Invoice from QuickBooks", "");
  EXPECT_EQ(found.vendor, "quickbooks");
  EXPECT_EQ(found.strategy, "text");
  SignalRun none = runSignals("Invoice from nobody in particular", "");
  EXPECT_EQ(none.vendor, "");
  EXPECT_EQ(none.strategy, "");
  EXPECT_TRUE(none.logs.empty());
}

// Without a snapshot, a bad checksum, a look-alike address, a bank label and a listed routing-only
// number together give no tag, no record and no log line.
TEST(PaymentSignals, NothingWithoutReferenceData) {
  SignalRun r = runSignals("Routing 111111111 billing@paypa1.com Bank: Chase ABA 121000248",
                           "paypal.pdf", false);
  EXPECT_TRUE(r.tags.empty());
  EXPECT_FALSE(r.record.has_value());
  EXPECT_TRUE(r.logs.empty());
}

}  // namespace
}  // namespace pdf
