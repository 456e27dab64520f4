/*
 * Tests decoding a JSON page-signal object into the PageSignals record, a process driven by the
 * table from pageSignalFields. Each field has a number, a name, a type, a reader and keys tried in
 * order; the reader decides which values fill the field, which it passes over and which end the
 * search. The tests check the table's shape, every field from each of its keys, each reader's
 * rules and case mapping. They also check that texts in the record outlive their source document,
 * that non-objects, bad JSON and numbers beyond float64 are refused, and that fields can be
 * accessed by name.
 */
#include "records/page_signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/json/read.h"
#include "base/json/write.h"
#include "records/page_signal_access.h"
#include "records/page_signal_decode.h"
#include "records/page_signal_table.h"

namespace records {
namespace {

using base::json::Value;

constexpr int64_t kMinInt64 = std::numeric_limits<int64_t>::min();

// Parses test JSON. On failure it reports the error and returns a default Value, so the test can
// go on.
Value parseJSON(const std::string& text) {
  auto v = base::json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? Value(v->value()) : Value();
}

// Decodes text that is expected to be valid. On failure it reports the error and returns the zero
// record.
PageSignals decode(const std::string& text) {
  base::Result<PageSignals> r = decodePageSignals(std::string_view(text));
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().message());
  return r.ok() ? *r : PageSignals{};
}

// Looks up a field by name. On a miss it reports a failure and returns a static empty field, so
// callers still get a field to read.
const PageSignalField& field(std::string_view name) {
  const PageSignalField* f = findPageSignalField(name);
  EXPECT_NE(f, nullptr) << name;
  static const PageSignalField none{};
  return f != nullptr ? *f : none;
}

// ---- The field table ----

TEST(PageSignalFields, NumberedNamedAndKeyedOnce) {
  std::span<const PageSignalField> fields = pageSignalFields();
  ASSERT_EQ(fields.size(), 390u);
  std::set<std::string_view> names;
  std::set<std::string_view> keys;
  for (size_t i = 0; i < fields.size(); ++i) {
    const PageSignalField& f = fields[i];
    // Field numbers run from 1 in table order, without gaps.
    EXPECT_EQ(f.number, static_cast<int>(i + 1));
    EXPECT_TRUE(names.insert(f.name).second) << "repeated name " << f.name;
    // Lookup by name returns the table's own entry, which is checked by address.
    EXPECT_EQ(findPageSignalField(f.name), &f);
    // Keys are unique across the whole table, so a JSON member can feed at most one field.
    for (std::string_view k : f.keys) EXPECT_TRUE(keys.insert(k).second) << "repeated key " << k;
    const bool keyless =
        f.reader == PageSignalReader::Derived || f.reader == PageSignalReader::Scoring;
    // Derived and Scoring fields have no keys, and every other field has at least one.
    EXPECT_EQ(f.keys.empty(), keyless) << f.name;
  }
  EXPECT_EQ(findPageSignalField("looks_login"), nullptr);  // a key, not a name
  EXPECT_EQ(findPageSignalField(""), nullptr);
}

TEST(PageSignalFields, KindsOfTheRecord) {
  std::map<PageSignalType, int> byType;
  for (const PageSignalField& f : pageSignalFields()) byType[f.type]++;
  // The nine counts add up to 390, the table size, so every field has one of these types.
  EXPECT_EQ(byType[PageSignalType::Flag], 221);
  EXPECT_EQ(byType[PageSignalType::Integer], 80);
  EXPECT_EQ(byType[PageSignalType::Text], 74);
  EXPECT_EQ(byType[PageSignalType::TextList], 9);
  EXPECT_EQ(byType[PageSignalType::CountMap], 2);
  EXPECT_EQ(byType[PageSignalType::Number], 1);
  EXPECT_EQ(byType[PageSignalType::IntList], 1);
  EXPECT_EQ(byType[PageSignalType::Forms], 1);
  EXPECT_EQ(byType[PageSignalType::Indicators], 1);
  EXPECT_EQ(field("RandomHexEntropy").type, PageSignalType::Number);
  EXPECT_EQ(field("LocalhostUniquePorts").type, PageSignalType::IntList);
}

// ---- Every field from its keys ----

// A value the field's reader takes (`json`), what it decodes to (`want`, as
// pageSignalValue writes it), a different usable value for the keys after
// it, and a value the reader skips.
struct ReaderSamples {
  // Pair i is used for a field's i-th key, so each reader needs at least as many pairs as its
  // longest key list; this is asserted below.
  std::vector<std::pair<std::string, std::string>> byPosition;  // json, want
  // A usable value that differs from every pair's value. It is placed in the keys after i to show
  // that they are not read.
  std::string later;
  // A value the reader passes over. It is placed in the keys before i.
  std::string unusable;
};

// Derived and Scoring fields have no keys and are never sampled, so they get empty samples.
ReaderSamples samplesFor(PageSignalReader r) {
  using R = PageSignalReader;
  switch (r) {
    case R::Flag:
      // Numbers and strings that spell true in any case are read as flags; null is passed over.
      return {{{"true", "true"}, {"1", "true"}, {"\"TRUE\"", "true"}}, "false", "null"};
    case R::Count:
      // Numbers are truncated toward zero, and strings are trimmed before parsing. A string that
      // holds a fraction is passed over.
      return {{{"7.9", "7"}, {"\" -12 \"", "-12"}, {"\"5\"", "5"}}, "99", "\"4.2\""};
    case R::CountNumbersOnly:
      // Only numbers count for this reader, so a numeric string is passed over.
      return {{{"-5.5", "-5"}}, "99", "\"5\""};
    case R::SocialBrandHits:
      return {{{"7", "7"}, {"\" 8 \"", "8"}}, "99", "\"x\""};
    case R::Text:
      // Text is kept exactly as sent, blanks and case included; a number is passed over.
      return {{{"\" MiXed \"", "\" MiXed \""}, {"\"Second\"", "\"Second\""}}, "\"later\"", "5"};
    case R::TextLower:
      // Case is lowered beyond ASCII as well, so the escaped capital E with acute becomes its
      // small form.
      return {{{"\"MiX\\u00c9d\"", "\"mix\\u00e9d\""}, {"\"SECOND\"", "\"second\""}},
              "\"later\"",
              "true"};
    case R::ListLower:
      return {
          {{"[\"A.Com\", 5, \" B \"]", "[\"a.com\",\" b \"]"}, {"[]", "[]"}}, "[\"z\"]", "\"a\""};
    case R::ListTrimLower:
      return {
          {{"[\"A.Com\", null, \" B \"]", "[\"a.com\",\"b\"]"}, {"[1]", "[]"}}, "[\"z\"]", "{}"};
    case R::ListAsSent:
      // Items are kept exactly as sent. A string in place of the array is passed over.
      return {{{"[\"A.Com\", {}, \" B \"]", "[\"A.Com\",\" B \"]"}}, "[\"z\"]", "\"A\""};
    case R::CountMap:
      // Member names are trimmed and lower-cased, counts are read like Count, and members with
      // unusable values are dropped. An object left with no members is passed over.
      return {{{"{\" Google \": 2, \"x\": \"y\"}", "{\"google\":2}"},
               {"{\"MS\": \" 3 \"}", "{\"ms\":3}"}},
              "{\"z\": 1}",
              "{\"x\": \"y\"}"};
    case R::Number:
      // Strings are trimmed and parsed as floating point. Text that is not a number is passed
      // over.
      return {{{"1.25", "1.25"}, {"\" 2.5 \"", "2.5"}}, "9", "\"abc\""};
    case R::IntList:
      // Numbers are truncated and strings are dropped. The first array ends the search, even when
      // it is empty.
      return {{{"[1, 2.9, \"x\", -3.9]", "[1,2,-3]"}, {"[]", "[]"}}, "[7]", "\"1\""};
    case R::Forms:
      // Each object gives a form with its method upper-cased and its action lower-cased; missing
      // members take defaults, and non-objects are dropped. An array without any objects is passed
      // over.
      return {{{"[{\"method\": \"post\", \"action_etld1\": \"A.COM\", \"hasPwd\": true}, 3]",
                "[{\"method\":\"POST\",\"action_etld1\":\"a.com\",\"hasPwd\":true}]"},
               {"[{\"Method\": \"get\"}]",
                "[{\"method\":\"GET\",\"action_etld1\":\"\",\"hasPwd\":false}]"}},
              "[{}]",
              "[1, \"x\"]"};
    case R::Indicators:
      // Missing members of an indicator become empty or zero, and member names are matched in more
      // than one spelling. An empty array is passed over.
      return {{{"[{\"snippet\": \"abc\", \"base64Sequences\": 2, \"maxLen\": 9}]",
                "[{\"snippet\":\"abc\",\"base64Sequences\":2,\"maxLen\":9,"
                "\"uniqueSequences\":0,\"totalSequences\":0}]"},
               {"[{\"Snippet\": \"de\"}]",
                "[{\"snippet\":\"de\",\"base64Sequences\":0,\"maxLen\":0,"
                "\"uniqueSequences\":0,\"totalSequences\":0}]"}},
              "[{}]",
              "[]"};
    case R::Derived:
    case R::Scoring:
      break;
  }
  return {};
}

std::string member(std::string_view key, const std::string& json) {
  return "\"" + std::string(key) + "\": " + json;
}

// The record with `f` (and what is derived from it) back at zero.
PageSignals withoutField(PageSignals s, const PageSignalField& f) {
  // f.member is a variant of pointers to members. Visiting it resets whichever member the field
  // names to its default value.
  std::visit([&s](auto m) { s.*m = {}; }, f.member);
  // Indicators also feed the derived InlineB64 metrics. Those must be cleared too, or the
  // comparison with the zero record would fail.
  if (f.reader == PageSignalReader::Indicators) {
    s.InlineB64Count = 0;
    s.InlineB64MaxLen = 0;
  }
  return s;
}

TEST(PageSignalDecode, EveryFieldFromEachKeyInTurn) {
  // Counts one check per key of each keyed field.
  int checked = 0;
  for (const PageSignalField& f : pageSignalFields()) {
    if (f.keys.empty()) continue;
    const ReaderSamples s = samplesFor(f.reader);
    // A reader with fewer samples than keys would index past the end of byPosition below.
    ASSERT_GE(s.byPosition.size(), f.keys.size()) << f.name;
    // Key i holds a usable value, the keys before it unusable ones, the keys
    // after it other usable ones: key i's value counts.
    for (size_t i = 0; i < f.keys.size(); ++i) {
      std::string body;
      for (size_t k = 0; k < f.keys.size(); ++k) {
        // For a field with three keys and i = 1, the keys carry the unusable value, byPosition[1]
        // and the later value, in that order.
        const std::string& json = k < i ? s.unusable : k == i ? s.byPosition[i].first : s.later;
        body += (body.empty() ? "" : ", ") + member(f.keys[k], json);
      }
      const std::string text = "{" + body + "}";
      const PageSignals got = decode(text);
      // Both sides are compared as parsed JSON values, so only their content matters, not their
      // spacing.
      EXPECT_EQ(pageSignalValue(got, f), parseJSON(s.byPosition[i].second))
          << f.name << " from key " << f.keys[i] << " in " << text;
      // Clearing the field under test must give the zero record, which shows that no other field
      // was set from these keys.
      EXPECT_TRUE(withoutField(got, f) == PageSignals{})
          << f.name << ": other fields set by " << text;
      ++checked;
    }
    // No key usable: the zero value.
    std::string body;
    for (std::string_view k : f.keys) body += (body.empty() ? "" : ", ") + member(k, s.unusable);
    const PageSignals got = decode("{" + body + "}");
    EXPECT_TRUE(got == PageSignals{}) << f.name << " set from unusable values {" << body << "}";
  }
  // The total equals the number of keys in the table, so it changes whenever a key is added or
  // removed.
  EXPECT_EQ(checked, 756 + 4);
}

TEST(PageSignalDecode, EmptyObjectAndNullGiveTheZeroRecord) {
  EXPECT_TRUE(decode("{}") == PageSignals{});
  // A null document decodes to the zero record, whereas the non-object texts tested further on are
  // refused.
  base::Result<PageSignals> r = decodePageSignals(Value());
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(*r == PageSignals{});
}

TEST(PageSignalDecode, KeylessFieldsAreNeverRead) {
  const PageSignals s = decode(
      R"({"InlineB64Count": 5, "inline_b64_count": 5, "InlineB64MaxLen": 9, "inline_b64_max_len": 9,)"
      R"( "ScriptObfuscation": true, "script_obfuscation": true})");
  EXPECT_TRUE(s == PageSignals{});
}

TEST(PageSignalDecode, OnlyTheObjectsOwnMembers) {
  // Keys are matched only among the top-level members, and only with their exact case.
  const PageSignals s =
      decode(R"({"nested": {"has_password": true, "form_count": 3}, "list": [{"host": "a.com"}],)"
             R"( "Has_Password": true, "HASPASSWORD": true})");
  EXPECT_TRUE(s == PageSignals{});
}

TEST(PageSignalDecode, RepeatedMemberNamesTakeTheLaterValue) {
  struct Row {
    const char* name;
    const char* json;
    bool want;
  } rows[] = {
      {"later false", R"({"has_password": true, "has_password": false})", false},
      {"later unusable goes on",
       R"({"has_password": true, "has_password": null, "HasPassword": true})", true},
      {"later unusable, nothing after", R"({"has_password": true, "has_password": null})", false},
  };
  // A repeated name takes its later value before any key is tried. In the second row null replaces
  // true, so the search moves on to HasPassword; in the third row nothing follows, and the flag
  // stays false.
  for (const Row& r : rows) EXPECT_EQ(decode(r.json).HasPassword, r.want) << r.name;
  // The same rule holds for counts: "x" replaces 1 and is unusable, so FormCount's 4 is taken.
  EXPECT_EQ(decode(R"({"form_count": 1, "form_count": "x", "FormCount": 4})").FormCount, 4);
  // Inside a count map, the later "x" replaces a's value of 1, and since "x" is unusable, a is
  // dropped.
  EXPECT_EQ(decode(R"({"brand_text_hits": {"a": 1, "b": 2, "a": "x"}})").BrandTextHits,
            (CountMap{{"b", 2}}));
  // Names alike in length and in their first and last eight bytes.
  EXPECT_EQ(decode(R"({"brand_text_hits": {"abcdefgh-1-ijklmnop": 1, "abcdefgh-2-ijklmnop": 2,
                                            "abcdefgh-1-ijklmnop": 3}})")
                .BrandTextHits,
            (CountMap{{"abcdefgh-1-ijklmnop", 3}, {"abcdefgh-2-ijklmnop", 2}}));
  // A larger object: every name twice, the later value counts; names that
  // meet once trimmed and lower-cased keep the later member's value.
  std::string json = R"({"brand_text_hits": {)";
  std::map<std::string, int64_t> want;
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < 40; ++i) {
      // The second pass repeats every name, so brand5 ends with 105, not 5.
      json += "\"brand" + std::to_string(i) + "\": " + std::to_string(pass * 100 + i) + ", ";
      want["brand" + std::to_string(i)] = pass * 100 + i;
    }
  }
  // " BRAND7 " comes last and normalises to brand7, so it sets that entry to 1.
  json += R"(" BRAND7 ": 1, "brand39": "x"}})";
  want["brand7"] = 1;
  want.erase("brand39");  // its latest value is unusable: no entry, as for a small object
  // The expected CountMap is built from the std::map's pairs, which come in name order.
  EXPECT_EQ(decode(json).BrandTextHits,
            CountMap(std::vector<CountMap::value_type>(want.begin(), want.end())));
}

// ---- Reader rules ----

TEST(PageSignalReaders, Flag) {
  struct Row {
    const char* name;
    const char* json;
    bool want;
  } rows[] = {
      {"string TRUE", R"({"LooksLogin": "TRUE"})", true},
      {"string tRuE", R"({"LooksLogin": "tRuE"})", true},
      {"string yes ends the search", R"({"LooksLogin": "yes", "looks_login": true})", false},
      {"blank before true", R"({"LooksLogin": " true"})", false},
      {"empty string", R"({"LooksLogin": "", "looksLogin": true})", false},
      {"null then 1", R"({"LooksLogin": null, "looks_login": 1})", true},
      {"array, object, then true",
       R"({"LooksLogin": [true], "looks_login": {}, "looksLogin": true})", true},
      {"zero", R"({"LooksLogin": 0, "looks_login": true})", false},
      {"zero written as 0.0e5", R"({"LooksLogin": 0.0e5})", false},
      {"negative fraction", R"({"LooksLogin": -0.25})", true},
      {"underflows to zero", R"({"LooksLogin": 1e-400})", false},
      {"false", R"({"LooksLogin": false, "looks_login": true})", false},
  };
  // Booleans, numbers and strings end the search, while null, arrays and objects are passed over.
  // A string is true only if it spells true in any case with no blanks, and a number only if it is
  // not zero once read, so -0.25 is true and 1e-400 is false.
  for (const Row& r : rows) EXPECT_EQ(decode(r.json).LooksLogin, r.want) << r.name;
}

TEST(PageSignalReaders, Count) {
  struct Row {
    const char* name;
    const char* json;
    int64_t want;
  } rows[] = {
      {"string with blanks", R"({"form_count": " 42 "})", 42},
      {"string with Unicode blanks", "{\"form_count\": \"\\u00a042\\u2003\"}", 42},
      {"plus sign", R"({"form_count": "+7"})", 7},
      {"fraction in a string: next key", R"({"form_count": "4.2", "FormCount": 5})", 5},
      {"fraction in a string, no next key", R"({"form_count": "4.2"})", 0},
      {"underscores in a string", R"({"form_count": "1_000"})", 0},
      {"empty string", R"({"form_count": "", "FormCount": 2})", 2},
      {"string beyond int64", R"({"form_count": "9223372036854775808", "FormCount": 3})", 3},
      {"string at int64 max", R"({"form_count": "9223372036854775807"})", INT64_MAX},
      {"string at int64 min", R"({"form_count": "-9223372036854775808"})", kMinInt64},
      {"3.9", R"({"form_count": 3.9})", 3},
      {"-3.9", R"({"form_count": -3.9})", -3},
      {"1e19", R"({"form_count": 1e19})", kMinInt64},
      {"-1e19", R"({"form_count": -1e19})", kMinInt64},
      {"int64 max rounds up through float64", R"({"form_count": 9223372036854775807})", kMinInt64},
      {"exponent", R"({"form_count": 2.5e3})", 2500},
      {"bool: next key", R"({"form_count": true, "FormCount": 6})", 6},
      {"null then number", R"({"form_count": null, "FormCount": 8})", 8},
  };
  // Strings are trimmed, Unicode blanks included, and must hold a whole int64, or else the next
  // key is tried. Numbers are truncated toward zero, and any number outside int64 gives its
  // minimum. The literal 9223372036854775807 reads as the double 2^63, one past the maximum, so it
  // also gives the minimum.
  for (const Row& r : rows) EXPECT_EQ(decode(r.json).FormCount, r.want) << r.name;
}

TEST(PageSignalReaders, CountNumbersOnlyAndSocialBrandHits) {
  // This field takes numbers only, so a string is passed over, 5.7 truncates to 5, and 1e300 lies
  // outside int64.
  EXPECT_EQ(decode(R"({"antiDebugHits": "5"})").AntiDebugHits, 0);
  EXPECT_EQ(decode(R"({"antiDebugHits": 5.7})").AntiDebugHits, 5);
  EXPECT_EQ(decode(R"({"antiDebugHits": 1e300})").AntiDebugHits, kMinInt64);
  // AntiDebugHits is not one of this field's keys.
  EXPECT_EQ(decode(R"({"AntiDebugHits": 5})").AntiDebugHits, 0);

  struct Row {
    const char* name;
    const char* json;
    int64_t want;
  } rows[] = {
      {"first key", R"({"social_brand_hits": 3, "SocialBrandHits": 7})", 3},
      {"0 lets the second count", R"({"social_brand_hits": 0, "SocialBrandHits": 7})", 7},
      {"\"0\" lets the second count", R"({"social_brand_hits": "0", "SocialBrandHits": 7})", 7},
      {"unusable", R"({"social_brand_hits": "x", "SocialBrandHits": "7"})", 7},
      {"both zero", R"({"social_brand_hits": 0, "SocialBrandHits": 0.5})", 0},
      {"negative", R"({"social_brand_hits": -2, "SocialBrandHits": 7})", -2},
  };
  // Zero, whether a number or a string, lets the next key count. The last key's 0.5 truncates to
  // 0, and a negative value ends the search like any other non-zero value.
  for (const Row& r : rows) EXPECT_EQ(decode(r.json).SocialBrandHits, r.want) << r.name;
}

TEST(PageSignalReaders, Text) {
  EXPECT_EQ(decode(R"({"ms_title_pattern": "  Sign In  "})").MsTitlePattern, "  Sign In  ");
  EXPECT_EQ(decode(R"({"ms_title_pattern": 5, "MsTitlePattern": "B"})").MsTitlePattern, "B");
  // An empty string is a usable value and ends the search.
  EXPECT_EQ(decode(R"({"ms_title_pattern": "", "MsTitlePattern": "B"})").MsTitlePattern, "");
  EXPECT_EQ(decode(R"({"Host": "WWW.Example.COM"})").Host, "www.example.com");
  EXPECT_EQ(decode(R"({"Host": " A "})").Host, " a ");  // lower-cased, not trimmed
  EXPECT_EQ(decode(R"({"Host": null, "host": "\u00c9COLE.FR"})").Host, "\u00e9cole.fr");
  EXPECT_EQ(decode(R"({"PageETLD1": "\u0130X"})").PageETLD1, "ix");  // simple mapping: U+0130 -> i
}

// The decoder looks for letters to map a block of bytes at a time; a letter
// (or a byte above ASCII) at any place of a text of any length must be
// found, in the first block, the last one (which overlaps the one before)
// and the tail of a short text.
TEST(PageSignalReaders, CaseMappingFindsEveryPlace) {
  auto asciiLower = [](std::string t) {
    // The expected text lowers only A to Z, so any other change made by the decoder shows up.
    for (char& c : t) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    return t;
  };
  for (size_t n = 1; n <= 40; ++n) {
    for (size_t at = 0; at < n; ++at) {
      SCOPED_TRACE(std::to_string(n) + "/" + std::to_string(at));
      std::string t(n, 'x');
      t[at] = 'Q';
      EXPECT_EQ(decode(R"({"Host": ")" + t + R"("})").Host, asciiLower(t));
      std::string m(n, 'x');
      m[at] = 'p';
      // Form methods are upper-cased, so a single p among x's becomes a P among X's.
      EXPECT_EQ(decode(R"({"forms": [{"method": ")" + m + R"("}]})").Forms.at(0).Method,
                std::string(n, 'X').replace(at, 1, "P"));
      std::string e = t;
      e.replace(at, 1, "\u00c9");  // a capital of two bytes
      // The two-byte capital shifts every byte after it by one, and it must come back as the two
      // bytes of its small form.
      EXPECT_EQ(decode(R"({"Host": ")" + e + R"("})").Host,
                asciiLower(std::string(t).replace(at, 1, "\xc3\xa9")));
    }
  }
}

// What needs no mapping is a view into the caller's document; what does is
// kept by the record, and copies of the record keep it after the record and
// the text it came from are gone.
TEST(PageSignalDecode, TextsOutliveTheirSources) {
  auto doc = base::json::parse(R"({"Host": "a.example", "PageETLD1": "B.Example"})");
  ASSERT_TRUE(doc.ok());
  base::Result<PageSignals> viewed = decodePageSignals(doc->value());
  ASSERT_TRUE(viewed.ok());
  // Host needed no mapping, so it points into the parsed document's own text.
  EXPECT_EQ(viewed->Host.data(), doc->find("Host")->text().data());
  // PageETLD1 needed lower-casing, so its text is held by the record itself.
  EXPECT_EQ(viewed->PageETLD1, "b.example");

  std::optional<PageSignals> copy;
  {
    auto text = std::make_unique<std::string>(
        R"({"Host": "SHOP.example", "asset_etld1s": [" CDN.Example ", "x.test"],)"
        R"( "brand_text_hits": {" PayPal ": 2}, "forms": [{"method": "post"}]})");
    base::Result<PageSignals> held = decodePageSignals(std::string_view(*text));
    ASSERT_TRUE(held.ok());
    // The source text is freed before the record is copied, so the copy can only hold texts that
    // the record itself kept.
    text.reset();
    copy = *held;
  }
  EXPECT_EQ(copy->Host, "shop.example");
  EXPECT_EQ(copy->AssetETLD1s, (std::vector<TextView>{" cdn.example ", "x.test"}));
  EXPECT_EQ(copy->BrandTextHits, (CountMap{{"paypal", 2}}));
  EXPECT_EQ(copy->Forms.at(0).Method, "POST");
  // A builder's own text, kept by the record.
  PageSignals built;
  // keep stores the builder's own string in the record and returns a view of it.
  built.Host = built.keep(std::string("made.") + "example");
  const PageSignals again = built;
  // Resetting the original shows that the copy's text no longer depends on it.
  built = PageSignals{};
  EXPECT_EQ(again.Host, "made.example");
}

TEST(PageSignalReaders, Lists) {
  // The first array wins, even an empty one.
  PageSignals s = decode(R"({"AssetETLD1s": [], "asset_etld1s": ["a.com"]})");
  ASSERT_TRUE(s.AssetETLD1s.has_value());
  EXPECT_TRUE(s.AssetETLD1s->empty());
  // A string in place of the array is passed over. Items that are not strings are dropped, and the
  // rest are lower-cased but not trimmed.
  s = decode(R"({"AssetETLD1s": "a.com", "asset_etld1s": ["B.COM", 1, " C "]})");
  EXPECT_EQ(s.AssetETLD1s, (std::vector<TextView>{"b.com", " c "}));
  // null leaves the list absent rather than empty.
  EXPECT_FALSE(decode(R"({"AssetETLD1s": null})").AssetETLD1s.has_value());
  // listOrEmpty turns an absent list into an empty one.
  EXPECT_TRUE(listOrEmpty(decode("{}").AssetETLD1s).empty());
  // Trimmed, then lower-cased.
  s = decode(R"({"oauth_providers": ["  Google ", "\u2003MS"]})");
  EXPECT_EQ(s.OAuthProviders, (std::vector<TextView>{"google", "ms"}));
  // As sent, one key only.
  s = decode(R"({"multi_brand_list": [" Google ", 5, "MS"], "MultiBrandList": ["x"]})");
  EXPECT_EQ(s.MultiBrandList, (std::vector<TextView>{" Google ", "MS"}));
  // MultiBrandList is not a key of this field.
  EXPECT_FALSE(decode(R"({"MultiBrandList": ["x"]})").MultiBrandList.has_value());
  s = decode(R"({"multi_brand_list": [1, 2]})");
  ASSERT_TRUE(s.MultiBrandList.has_value());
  EXPECT_TRUE(s.MultiBrandList->empty());
  // Integers: numbers only, truncated; an empty array ends the search.
  s = decode(R"({"localhost_unique_ports": [8080, 443.9, "22", -1.5, 1e19]})");
  // "22" is dropped, 443.9 and -1.5 truncate toward zero, and 1e19 lies outside int64.
  EXPECT_EQ(s.LocalhostUniquePorts, (std::vector<int64_t>{8080, 443, -1, kMinInt64}));
  s = decode(R"({"localhost_unique_ports": [], "LocalhostUniquePorts": [1]})");
  ASSERT_TRUE(s.LocalhostUniquePorts.has_value());
  EXPECT_TRUE(s.LocalhostUniquePorts->empty());
}

TEST(PageSignalReaders, CountMap) {
  struct Row {
    const char* name;
    const char* json;
    CountMap want;
  } rows[] = {
      {"empty object lets the second key count",
       R"({"brand_text_hits": {}, "BrandTextHits": {" Google ": 2}})",
       {{"google", 2}}},
      {"no usable member lets the second key count",
       R"({"brand_text_hits": {"a": "x", "b": null}, "BrandTextHits": {"MS": 1}})",
       {{"ms", 1}}},
      {"values",
       R"({"brand_text_hits": {"a": 2.9, "b": " 3 ", "c": "x", "d": true, "e": -1e19, "f": [1]}})",
       {{"a", 2}, {"b", 3}, {"e", kMinInt64}}},
      {"not an object", R"({"brand_text_hits": [1], "BrandTextHits": {"x": 1}})", {{"x", 1}}},
      {"names meeting after normalising keep the later",
       R"({"brand_text_hits": {"Okta": 1, " okta ": 2}})",
       {{"okta", 2}}},
      {"zero counts are entries",
       R"({"brand_text_hits": {"a": 0}, "BrandTextHits": {"b": 1}})",
       {{"a", 0}}},
      {"nothing usable anywhere", R"({"brand_text_hits": {}, "BrandTextHits": "x"})", {}},
  };
  for (const Row& r : rows) EXPECT_EQ(decode(r.json).BrandTextHits, r.want) << r.name;
  // SiteBrandHits lowers its names in the same way.
  EXPECT_EQ(decode(R"({"SiteBrandHits": {"A": 1}})").SiteBrandHits, (CountMap{{"a", 1}}));
  // A large map takes the same path as a small one.
  std::string big = R"({"brand_text_hits": {)";
  for (int i = 0; i < 40; ++i) big += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
  big += R"("k3": "x"}})";
  const PageSignals rec = decode(big);
  const CountMap& m = rec.BrandTextHits;
  // Forty members, less k3, which its later unusable value removes, leave 39.
  EXPECT_EQ(m.size(), 39u);
  EXPECT_EQ(m.count("k3"), 0u);
  ASSERT_NE(m.find("k39"), m.end());
  EXPECT_EQ(m.find("k39")->second, 39);
}

TEST(PageSignalReaders, Number) {
  struct Row {
    const char* name;
    const char* json;
    double want;
  } rows[] = {
      {"number", R"({"random_hex_entropy": 3.25})", 3.25},
      {"string trimmed", R"({"random_hex_entropy": " 1.5 "})", 1.5},
      {"hexadecimal", R"({"random_hex_entropy": "0x1p-2"})", 0.25},
      {"infinity", R"({"random_hex_entropy": "-Inf"})", -std::numeric_limits<double>::infinity()},
      {"unreadable: next key", R"({"random_hex_entropy": "abc", "RandomHexEntropy": 2})", 2},
      {"overflowing string: next key", R"({"random_hex_entropy": "1e400", "RandomHexEntropy": 4})",
       4},
      {"bool: next key", R"({"random_hex_entropy": true})", 0},
  };
  // Strings are trimmed and may hold hexadecimal floats or infinities. A string that cannot be
  // read or that overflows is passed over, as is a boolean, leaving 0 when no key follows.
  for (const Row& r : rows) EXPECT_EQ(decode(r.json).RandomHexEntropy, r.want) << r.name;
  // NaN is checked separately because it never equals itself.
  EXPECT_TRUE(std::isnan(decode(R"({"random_hex_entropy": "NaN"})").RandomHexEntropy));
}

TEST(PageSignalReaders, Forms) {
  PageSignals s =
      decode(R"({"forms": [], "Forms": [{"method": "post", "action_etld1": "Evil.COM"}]})");
  // Unlike the lists, an empty forms array is passed over, so Forms is read.
  EXPECT_EQ(s.Forms, (std::vector<PageForm>{{"POST", "evil.com", false}}));
  // An array with no objects is passed over as well.
  s = decode(R"({"forms": [1, "x", null], "Forms": [{"Method": "get"}]})");
  EXPECT_EQ(s.Forms, (std::vector<PageForm>{{"GET", "", false}}));
  // An empty object counts as a usable form, with every member at its default.
  s = decode(R"({"forms": "x", "Forms": [{}]})");
  EXPECT_EQ(s.Forms, (std::vector<PageForm>{{"", "", false}}));
  // The first array that holds an object ends the search.
  s = decode(R"({"forms": [{"method": "get"}], "Forms": [{"method": "post"}]})");
  EXPECT_EQ(s.Forms, (std::vector<PageForm>{{"GET", "", false}}));
  EXPECT_TRUE(decode(R"({"forms": [], "Forms": []})").Forms.empty());

  struct Row {
    const char* name;
    const char* form;
    PageForm want;
  } rows[] = {
      {"method falls back to Method", R"({"method": 5, "Method": "Put"})", {"PUT", "", false}},
      {"action falls back",
       R"({"action_etld1": null, "ActionETLD1": "A.Com"})",
       {"", "a.com", false}},
      {"hasPwd", R"({"hasPwd": true})", {"", "", true}},
      {"HasPwd number", R"({"HasPwd": 1})", {"", "", true}},
      {"haspwd string", R"({"hasPwd": null, "haspwd": "True"})", {"", "", true}},
      {"has_pwd", R"({"has_pwd": 2})", {"", "", true}},
      {"first usable flag ends it", R"({"hasPwd": "no", "has_pwd": true})", {"", "", false}},
      {"Unicode case",
       R"({"method": "po\u017ft", "action_etld1": "\u00c9.FR"})",
       {"POST", "\u00e9.fr", false}},
  };
  // Each row's form is wrapped in a forms array of one. Each form member falls back through its
  // other spellings as the field readers do, and case mapping goes beyond ASCII, so the long s
  // upper-cases to S.
  for (const Row& r : rows) {
    s = decode(std::string(R"({"forms": [)") + r.form + "]}");
    ASSERT_EQ(s.Forms.size(), 1u) << r.name;
    EXPECT_EQ(s.Forms[0], r.want) << r.name;
  }
}

TEST(PageSignalReaders, InlineScriptIndicators) {
  PageSignals s = decode(
      R"({"inlineScriptIndicators": [{"snippet": " ab ", "base64Sequences": " 3 ", "MaxLen": 12,)"
      R"( "uniqueSequences": 2.7, "UniqueSequences": 9, "totalSequences": "x", "TotalSequences": 4},)"
      R"( 7, {"Snippet": "xyz"}]})");
  // The snippet is kept as sent. Each number member is read like a Count from its first usable
  // spelling, so 2.7 gives 2 and "x" gives way to TotalSequences, while the bare 7 is dropped.
  EXPECT_EQ(s.InlineScriptIndicators,
            (std::vector<InlineScriptIndicator>{{" ab ", 3, 12, 2, 4}, {"xyz", 0, 0, 0, 0}}));
  // An empty indicators array is passed over, as it is for forms.
  s = decode(R"({"inlineScriptIndicators": [], "InlineScriptIndicators": [{"maxLen": 5}]})");
  EXPECT_EQ(s.InlineScriptIndicators, (std::vector<InlineScriptIndicator>{{"", 0, 5, 0, 0}}));
  // Decoding also derives the metrics from the indicators it has read.
  EXPECT_EQ(s.InlineB64MaxLen, 5);
}

TEST(PageSignalReaders, DeriveInlineB64Metrics) {
  struct Row {
    const char* name;
    std::vector<InlineScriptIndicator> indicators;
    int64_t count;
    int64_t maxLen;
  } rows[] = {
      {"none", {}, 0, 0},
      {"maxLen 0 takes the snippet length", {{"abc", 1, 0, 0, 0}}, 1, 3},
      {"snippet length in bytes", {{"\u00e9\u00e9", 0, -4, 0, 0}}, 0, 4},
      {"only positive sequences count", {{"", -2, 0, 0, 0}, {"", 5, 0, 0, 0}}, 5, 0},
      {"largest length", {{"abcdef", 1, 2, 0, 0}, {"", 1, 4, 0, 0}, {"ab", 1, 0, 0, 0}}, 3, 4},
      {"sum wraps", {{"", INT64_MAX, 0, 0, 0}, {"", 2, 0, 0, 0}}, kMinInt64 + 1, 0},
  };
  // Only a maxLen above zero is used; otherwise the snippet's byte length is used, and only
  // positive sequence counts are added. In the largest-length row the lengths are 2, 4 and, with
  // maxLen 0, the snippet's 2 bytes, so the maximum is 4, and the counts of 1 add up to 3. In the
  // last row, INT64_MAX plus 2 wraps to the minimum plus 1.
  for (const Row& r : rows) {
    PageSignals s;
    s.InlineB64Count = 77;  // reset, not added to
    s.InlineB64MaxLen = 77;
    s.InlineScriptIndicators = r.indicators;
    deriveInlineB64Metrics(s);
    EXPECT_EQ(s.InlineB64Count, r.count) << r.name;
    EXPECT_EQ(s.InlineB64MaxLen, r.maxLen) << r.name;
  }
}

TEST(PageSignalReaders, GetBoolFrom) {
  constexpr std::string_view keys[] = {"a", "b"};
  // null is passed over, and the string "true" reads as true.
  EXPECT_TRUE(getBoolFrom(parseJSON(R"({"a": null, "b": "true"})"), keys));
  // An unreadable string ends the search with false.
  EXPECT_FALSE(getBoolFrom(parseJSON(R"({"a": "x", "b": true})"), keys));
  EXPECT_FALSE(getBoolFrom(parseJSON(R"({"c": true})"), keys));
  // A document that is not an object gives false.
  EXPECT_FALSE(getBoolFrom(parseJSON(R"([true])"), keys));
}

// ---- Failures ----

TEST(PageSignalDecode, RefusesWhatIsNotAnObject) {
  // Any top-level text that is not an object is refused.
  for (const char* text : {"[]", "[{}]", "\"x\"", "5", "true", "false"}) {
    base::Result<PageSignals> r = decodePageSignals(std::string_view(text));
    EXPECT_FALSE(r.ok()) << text;
  }
  base::Result<PageSignals> r = decodePageSignals(std::string_view("[1]"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(),
            "json: cannot unmarshal array into Go value of type map[string]interface {}");
}

TEST(PageSignalDecode, RefusesInvalidJSONText) {
  // Empty text, an unclosed object, a missing value, a second value after the first and a number
  // with a leading zero are all refused.
  for (const char* text : {"", "{", "{\"a\": }", "{} {}", "{\"a\": 01}"}) {
    EXPECT_FALSE(decodePageSignals(std::string_view(text)).ok()) << text;
  }
}

TEST(PageSignalDecode, RefusesANumberBeyondFloat64Anywhere) {
  // A number beyond float64 is refused wherever it appears, including keys that no field reads and
  // values inside nested arrays, and even when usable members are present.
  for (const char* text :
       {R"({"unread": 1e400})", R"({"form_count": -1e400})", R"({"x": [1, {"y": [2e308]}]})",
        R"({"has_password": true, "z": 1E+999})"}) {
    base::Result<PageSignals> r = decodePageSignals(std::string_view(text));
    EXPECT_FALSE(r.ok()) << text;
  }
  // Without an exponent: 309 nines are beyond the largest double, a one
  // and 308 zeros are not.
  EXPECT_FALSE(
      decodePageSignals(std::string_view(R"({"x": [)" + std::string(309, '9') + "]}")).ok());
  // A one followed by 308 zeros is 1e308, which is below the largest double.
  EXPECT_TRUE(decodePageSignals(std::string_view(R"({"x": 1)" + std::string(308, '0') + "}")).ok());
  base::Result<PageSignals> r = decodePageSignals(std::string_view(R"({"a": 1e400})"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(),
            "json: cannot unmarshal number 1e400 into Go value of type float64");
  // Within range, or only a string: fine.
  EXPECT_TRUE(
      decodePageSignals(std::string_view(R"({"a": 1e-400, "b": "1e400", "c": 1.7e308})")).ok());
}

// ---- Access by name ----

TEST(PageSignalAccess, TypedMembersByName) {
  PageSignals s = decode(R"({"form_count": 3, "has_password": true, "Host": "A.COM"})");
  ASSERT_NE(pageSignalMember<int64_t>(s, "FormCount"), nullptr);
  EXPECT_EQ(*pageSignalMember<int64_t>(s, "FormCount"), 3);
  // The pointer refers to the record's own member, so writes through it change the record.
  EXPECT_EQ(pageSignalMember<int64_t>(s, "FormCount"), &s.FormCount);
  EXPECT_TRUE(*pageSignalMember<bool>(s, "HasPassword"));
  EXPECT_EQ(*pageSignalMember<TextView>(s, "Host"), "a.com");
  // A name whose member has a different type gives null, and so does an unknown name.
  EXPECT_EQ(pageSignalMember<bool>(s, "FormCount"), nullptr);  // another type
  EXPECT_EQ(pageSignalMember<bool>(s, "NoSuchField"), nullptr);
  *pageSignalMember<bool>(s, "ScriptObfuscation") = true;
  EXPECT_TRUE(s.ScriptObfuscation);
  const PageSignals& cs = s;
  // On a const record the same member is found, here a TextList.
  EXPECT_EQ(pageSignalMember<TextList>(cs, "MultiBrandList"), &s.MultiBrandList);
}

TEST(PageSignalAccess, ValuesByName) {
  PageSignals s = decode(
      R"({"multi_brand_list": [], "bitm_indicators": ["a"], "random_hex_entropy": 0.5,)"
      R"( "brand_text_hits": {"b": 2, "a": 1}, "forms": [{"method": "post", "hasPwd": 1}]})");
  struct Row {
    const char* name;
    const char* want;
  } rows[] = {
      {"MultiBrandList", "[]"},
      {"AiTMToolkitPatterns", "null"},  // absent list
      {"BitmIndicators", "[\"a\"]"},
      {"HasPassword", "false"},
      {"FormCount", "0"},
      {"Host", "\"\""},
      {"RandomHexEntropy", "0.5"},
      {"BrandTextHits", "{\"a\":1,\"b\":2}"},
      {"SiteBrandHits", "null"},
      {"LocalhostUniquePorts", "null"},
      {"Forms", "[{\"method\":\"POST\",\"action_etld1\":\"\",\"hasPwd\":true}]"},
      {"InlineScriptIndicators", "null"},
      {"NoSuchField", "null"},
  };
  for (const Row& r : rows) {
    // A present but empty list writes as []. A list never set, a map with no entries and an
    // unknown name all write as null, and unread scalars write as their zero values. Map entries
    // are written in name order, so although b comes before a in the input, a is written first.
    EXPECT_EQ(base::json::write(pageSignalValue(s, r.name)), r.want) << r.name;
  }
}

}  // namespace
}  // namespace records
