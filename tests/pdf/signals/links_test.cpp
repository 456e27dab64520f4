/*
 * Tests the four URL classifiers and homoglyph folding directly, then runs signalURILure and
 * signalBrandLure on records built from URI actions and page text. For the signals it checks the
 * tags, the heuristic score and, for the URI lure, the single summary log line. Each weight used
 * is a round number, so the expected score is the sum of the weights of the weighted tags that
 * fire.
 */
#include "pdf/signals/links.h"

#include <gtest/gtest.h>

#include "pdf_signal_runner.h"

namespace pdf {
namespace {

using pdftest::LogCapture;
using Tags = std::vector<std::string>;

// Each URL is checked against all four classifiers. A raw IP may be dotted, decimal or bracketed
// IPv6, may carry surrounding space, user info or a port, and digits that only start a name don't
// count. An archive needs an http(s) path ending in .zip in any case, not a .zip host or query
// value. A decoy repeats an 8 or 9 letter directory as the image's name; 7 letters, digits,
// thumbnails or a trailing .jpg.png don't qualify. A redirect needs a percent-encoded target
// behind a known redirector.
TEST(LinkClassifiers, Addresses) {
  struct Case {
    const char* url;
    bool rawIP, archive, decoy, redirect;
  } cases[] = {
      {"http://192.168.10.5/login", true, false, false, false},
      {" https://user@10.0.0.1:8443 ", true, false, false, false},
      {"http://3232235781/x", true, false, false, false},
      {"http://[2001:db8::1]/x", true, false, false, false},
      {"http://1234host.example/x", false, false, false, false},
      {"https://cdn.example/files/invoice.ZIP?dl=1", false, true, false, false},
      {"https://cdn.example/get?file=a.zip", false, false, false, false},
      {"https://cdn.example.zip", false, false, false, false},
      {"ftp://cdn.example/a.zip", false, false, false, false},
      {"https://img.example/qwertyuio/qwertyuio.png", false, false, true, false},
      {"https://img.example/a/qwertyuio/qwertyuio.png.jpg?x", false, false, true, false},
      {"https://img.example/qwertyuio/qwertyuio.jpg.png", false, false, false, false},
      {"https://img.example/thumbnails/thumbnails.png", false, false, false, false},
      {"https://img.example/qwerty12/qwerty12.png", false, false, false, false},
      {"https://img.example/qwertyu/qwertyu.png", false, false, false, false},
      {"qwertyuio/qwertyuio.gif", false, false, true, false},
      {"https://www.google.com/url?q=%68%74%74%70s://evil.example", false, false, false, true},
      {"https://googleweblight.com/i?u=x&q=https%3A%2F%2Fevil.example", false, false, false, true},
      {"https://www.google.com/url?q=https://evil.example", false, false, false, false},
      {"https://example.org/?q=%2f%2fx", false, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isRawIPURL(c.url), c.rawIP) << c.url;
    EXPECT_EQ(isArchiveDownloadURL(c.url), c.archive) << c.url;
    EXPECT_EQ(isDecoyImageLink(c.url), c.decoy) << c.url;
    EXPECT_EQ(isObfuscatedRedirectURL(c.url), c.redirect) << c.url;
  }
}

// In the first input, each two-byte look-alike letter becomes one ASCII letter, giving "Adobe A".
// In the second, a stray byte outside any valid sequence is left unchanged.
TEST(LinkClassifiers, Homoglyphs) {
  EXPECT_EQ(foldHomoglyphs("\xD0\x90\x64\xD0\xBE\x62\xD0\xB5 \xCE\x91"), "Adobe A");
  EXPECT_EQ(foldHomoglyphs("plain \xff text"), "plain \xff text");
}

// Each of the three weights is 20, so the case that trips all three classifiers scores 60, and the
// unweighted pdf_lure_decoy_image_detected tag comes with the critical decoy tag. A harmless link
// gives only pdf_uri_action_present and no log line.
TEST(URILureSignal, TagsAndLog) {
  struct Case {
    const char* name;
    std::vector<std::string> urls;
    Tags want;
    int64_t heur;
    std::string log;
  } cases[] = {
      {"no links", {}, {}, 0, ""},
      {"harmless link", {"https://example.org/"}, {"pdf_uri_action_present"}, 0, ""},
      {"all three",
       {"http://10.0.0.1/", "https://x.example/a.exe", "https://x.example/abcdefgh/abcdefgh.png"},
       {"pdf_lure_archive_download_high", "pdf_lure_decoy_image_detected",
        "pdf_lure_decoy_image_link_critical", "pdf_lure_raw_ip_url_high", "pdf_uri_action_present"},
       60,
       "[pdf_signals] URI lure: links=3 rawIP=true archive=true decoyImage=true\n"},
  };
  for (const auto& c : cases) {
    LogCapture log;
    ParsedPDF rec;
    for (const auto& u : c.urls) rec.URIActions.push_back({u});
    auto out = pdftest::runSignal("signalURILure", rec,
                                  {{"pdf_lure_raw_ip_url_high", 20},
                                   {"pdf_lure_archive_download_high", 20},
                                   {"pdf_lure_decoy_image_link_critical", 20}});
    EXPECT_EQ(out.tags, c.want) << c.name;
    EXPECT_EQ(out.heur, c.heur) << c.name;
    EXPECT_EQ(log.text(), c.log) << c.name;
  }
}

TEST(BrandLureSignal, Tags) {
  // "Adobe Acrobat" with Cyrillic a and o.
  const std::string brand = "\xD0\x90\x64\xD0\xBE\x62\x65 Acrobat";
  struct Case {
    const char* name;
    std::vector<std::string> urls;
    std::string text;
    Tags want;
  } cases[] = {
      {"brand and action",
       {"https://x.example/"},
       brand + ": click on the \"Open\" button",
       {"pdf_acrobat_lure_brand_impersonation_critical", "pdf_brand_lure_detected"}},
      {"brand and password",
       {"https://x.example/"},
       brand + " Password: ab12",
       {"pdf_acrobat_lure_brand_impersonation_critical", "pdf_brand_lure_detected"}},
      {"same text without links", {}, brand + ": click on the \"Open\" button", {}},
      {"password only",
       {"https://x.example/"},
       "Pass: Xy7k2",
       {"pdf_lure_onpage_password_high", "pdf_onpage_password_detected"}},
      {"brand alone", {"https://x.example/"}, brand + " reader", {}},
      {"obfuscated redirect, no text",
       {"https://www.google.com/url?q=%3a%2f%2fevil"},
       " ",
       {"pdf_lure_open_redirect_obfuscated_critical", "pdf_lure_redirect_detected"}},
  };
  for (const auto& c : cases) {
    ParsedPDF rec;
    for (const auto& u : c.urls) rec.URIActions.push_back({u});
    rec.Text = c.text;
    auto out = pdftest::runSignal("signalBrandLure", rec,
                                  {{"pdf_acrobat_lure_brand_impersonation_critical", 50},
                                   {"pdf_lure_onpage_password_high", 30},
                                   {"pdf_lure_open_redirect_obfuscated_critical", 50}});
    EXPECT_EQ(out.tags, c.want) << c.name;
  }
}

}  // namespace
}  // namespace pdf
