// Scoring one page report against a large brand policy: what the brand
// stages cost a request. They trim and lower-case the policy's brand tokens
// once per request; this measures that against the same request with the
// brand stages idle (no login look), so a cache of the lowered tokens per
// policy snapshot is worth adding only when the ratio says so.
//
//   cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELAGRIN_BENCH=ON
//   cmake --build build/rel --target brand_bench
//   build/rel/bench/scoring/brand_bench
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "base/log.h"
#include "base/strings.h"
#include "records/page_signals.h"
#include "records/policy_holder.h"
#include "scoring/frame.h"
#include "scoring/score.h"

namespace {

// 300 brand tokens in 100 families, and a login page with 100 brand-text
// hits and 100 asset hosts, none of which names a brand.
records::Policy brandPolicy() {
  records::Policy p;
  auto& h = p.Heuristics;
  for (int i = 0; i < 300; ++i) {
    const std::string t = "  Brand" + std::to_string(i) + "Name ";
    h.BrandTokens.push_back(t);
    h.BrandFamilies["family" + std::to_string(i % 100)].push_back(t);
  }
  h.PagePenalties["brand_text_mismatch"] = 30;
  return p;
}

records::PageSignals report(bool login) {
  records::PageSignals s;
  s.LooksLogin = login;
  std::vector<records::TextView> assets;
  std::vector<records::CountMap::value_type> hits;
  for (int i = 0; i < 100; ++i) {
    hits.emplace_back(s.keep("sign in to account number " + std::to_string(i)), 1);
    assets.push_back(s.keep("cdn" + std::to_string(i) + ".example.org"));
  }
  s.BrandTextHits = records::CountMap(std::move(hits));
  s.AssetETLD1s = assets;
  return s;
}

const scoring::PageScorer& install() {
  static const scoring::PageScorer& scorer = []() -> const scoring::PageScorer& {
    base::log::setSinks({});
    const platform::Env& env = platform::systemEnv();
    static records::policyHolder pol(*env.clock);
    pol.install(brandPolicy());
    static const scoring::PageScorer made(
        env, pol, [](std::string_view) -> base::Result<double> { return 0.0; });
    return made;
  }();
  return scorer;
}

void run(benchmark::State& state, bool login) {
  const scoring::PageScorer& scorer = install();
  const records::PageSignals s = report(login);
  for (auto _ : state) {
    auto v = scorer.score("https://login.example.net/signin", 30, &s);
    benchmark::DoNotOptimize(v);
  }
}

// The reference: the same request with the brand stages idle.
void BM_ScoreBrandStagesIdle(benchmark::State& state) { run(state, false); }
void BM_ScoreBrandStagesActive(benchmark::State& state) { run(state, true); }

// What a cache per policy snapshot would save each request: the brand
// stages' lowering of the tokens (twice) and the token-to-family map.
void BM_LowerBrandTokensPerRequest(benchmark::State& state) {
  const records::Policy p = brandPolicy();
  for (auto _ : state) {
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<std::string> tokens;
      for (const auto& t : p.Heuristics.BrandTokens) {
        tokens.push_back(base::toLower(base::trimSpace(t)));
      }
      benchmark::DoNotOptimize(tokens);
    }
    std::map<std::string, std::string, std::less<>> familyOf;
    for (const auto& [family, tokens] : p.Heuristics.BrandFamilies) {
      for (const auto& t : tokens) familyOf.emplace(base::toLower(base::trimSpace(t)), family);
    }
    benchmark::DoNotOptimize(familyOf);
  }
}

BENCHMARK(BM_ScoreBrandStagesIdle);
BENCHMARK(BM_ScoreBrandStagesActive);
BENCHMARK(BM_LowerBrandTokensPerRequest);

}  // namespace
