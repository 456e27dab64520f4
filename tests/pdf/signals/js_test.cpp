/*
 * Tests each JavaScript detector on literal script strings, then runs signalEmbeddedJS over lists
 * of script entries and checks the resulting tags and heuristic score. Each entry pairs a location
 * with a script. Every distinct location gives one pdf_js_location_ tag, and an entry with an
 * empty location is tagged as object. With detectors off, only the location tags and
 * pdf_js_present remain.
 */
#include "pdf/signals/js.h"

#include <gtest/gtest.h>

#include "pdf_signal_runner.h"

namespace pdf {
namespace {

using Tags = std::vector<std::string>;

// Per the cases, a bracket access needs + inside its brackets and at least two constructs such as
// (![]+[]) or (+[]) after it. An access without + inside, like util[x], is passed over, so a later
// access can still qualify.
TEST(JSDetectors, ObfuscatedAPIConstruction) {
  struct Case {
    const char* name;
    const char* js;
    bool want;
  } cases[] = {
      {"two constructs, + inside the access", "app['al'+'ert']((![]+[]),(+[]))", true},
      {"one construct", "app['al'+'ert'](+[])", false},
      {"+ only after the ]", "app['alert']+(![]+[])+(+[])", false},
      {"no access", "(![]+[])(+[])", false},
      {"a later access qualifies", "util[x] this['a'+'b'] (!![]+[]) [][[]]", true},
      {"first qualifying access decides", "event['a'+'b'] ({}+[])", false},
  };
  for (const auto& c : cases) EXPECT_EQ(hasObfuscatedAPIConstruction(c.js), c.want) << c.name;
}

// Each call pins one edge. A bare Object.prototype with no assignment is not pollution. The kit
// check needs two distinct markers, so 'SOAP SOAP' fails. After trustedFunction the chain needs
// Collab, and beginPriv does not count.
TEST(JSDetectors, PrototypePollutionKitAndChain) {
  EXPECT_TRUE(hasPrototypePollution("a['__proto__'].x = 1"));
  EXPECT_TRUE(hasPrototypePollution("Object.prototype.polluted = 1"));
  EXPECT_FALSE(hasPrototypePollution("Object.prototype"));
  EXPECT_TRUE(hasCVE202634621KitMarkers("streamDecode"));  // itself and "stre"
  EXPECT_TRUE(hasCVE202634621KitMarkers("SOAP dog1"));
  EXPECT_FALSE(hasCVE202634621KitMarkers("SOAP SOAP"));
  EXPECT_TRUE(hasAcrobatTrustedFunctionChain("app.trustedFunction(f); Collab.x"));
  EXPECT_FALSE(hasAcrobatTrustedFunctionChain("app.trustedFunction(f); app.beginPriv()"));
  EXPECT_TRUE(hasAcrobatTrustedFunctionChain("ANFancyAlertImpl swConnect"));
}

TEST(JSSignal, TagsAndWeights) {
  const std::string obf = "app['a'+'b']((![]+[]),(+[]));";
  struct Case {
    const char* name;
    std::vector<EmbeddedJSEntry> js;
    bool enabled;
    Tags want;
    int64_t heur;
  } cases[] = {
      {"no scripts", {}, true, {}, 0},
      {"harmless script, two places",
       {{"open_action", "app.alert(1)"}, {"", "x"}, {"open_action", "y"}},
       true,
       {"pdf_js_location_object", "pdf_js_location_open_action", "pdf_js_present"},
       0},
      {"obfuscated",
       {{"object", obf}},
       true,
       {"pdf_js_location_object", "pdf_js_obfuscated_api_construction_high", "pdf_js_present"},
       10},
      {"obfuscated kit",
       {{"object", obf}, {"object", "SOAP dog1"}},
       true,
       {"pdf_js_cve_2026_34621_kit_critical", "pdf_js_kit_cve_2026_34621", "pdf_js_location_object",
        "pdf_js_present"},
       10},
      {"kit markers without obfuscation",
       {{"object", "SOAP dog1"}},
       true,
       {"pdf_js_location_object", "pdf_js_present"},
       0},
      {"chain and pollution",
       {{"names_tree", "app.trustedFunction(f); Collab.x; a.__proto__.b=1"}},
       true,
       {"pdf_js_acrobat_trusted_function_chain_critical", "pdf_js_chain_cve_2026_3462x",
        "pdf_js_location_names_tree", "pdf_js_present", "pdf_js_prototype_pollution_critical"},
       20},
      {"detectors off",
       {{"field_aa", obf + "SOAP dog1 __proto__ app.trustedFunction Collab."}},
       false,
       {"pdf_js_location_field_aa", "pdf_js_present"},
       0},
  };
  // Each weighted tag is worth 10, so heur counts the weighted tags that fire: 20 for the chain
  // plus pollution. The companion tags pdf_js_kit_cve_2026_34621 and pdf_js_chain_cve_2026_3462x
  // add nothing.
  std::map<std::string, int64_t> weights = {{"pdf_js_cve_2026_34621_kit_critical", 10},
                                            {"pdf_js_acrobat_trusted_function_chain_critical", 10},
                                            {"pdf_js_prototype_pollution_critical", 10},
                                            {"pdf_js_obfuscated_api_construction_high", 10}};
  for (const auto& c : cases) {
    ParsedPDF rec;
    rec.EmbeddedJS = c.js;
    // Runs the signal named by its first argument over this record, with the case's detector
    // switch.
    auto out = pdftest::runSignal("signalEmbeddedJS", rec, weights, c.enabled);
    EXPECT_EQ(out.tags, c.want) << c.name;
    EXPECT_EQ(out.heur, c.heur) << c.name;
  }
}

}  // namespace
}  // namespace pdf
