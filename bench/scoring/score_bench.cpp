// score() through every stage on a page report with every field set, with
// the decoding of that report (what "/score" does first) as the reference in
// the same run.
//
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELAGRIN_BENCH=ON
//   cmake --build build/release -j4 --target score_bench
//   build/release/bench/scoring/score_bench --benchmark_repetitions=10
//       --benchmark_report_aggregates_only=true
//   build/release/bench/scoring/score_bench --body 51200 > body.json   # for run_wrk.sh
//
// On a loaded machine, instruction counts are steadier than times:
//   valgrind --tool=callgrind --toggle-collect='scoring::PageScorer::score(*'
//       build/release/bench/scoring/score_bench --benchmark_filter='BM_Score/3$'
//       --benchmark_min_time=0.3
// (the inclusive count of scoring::PageScorer::score over its number of calls).
//
// Every flag is set, every count is 3, every confidence "high" (severities
// "critical"), every text and list filled; the policy weighs every tag of the
// page families, so each stage takes its weighed road and writes its lines
// (to no sink). The classifier is a constant, as the fixture model is.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/write.h"
#include "base/log.h"
#include "bench_policy.h"
#include "records/page_signal_access.h"
#include "records/page_signal_decode.h"
#include "records/page_signal_table.h"
#include "records/page_signals.h"
#include "records/policy.h"
#include "records/policy_holder.h"
#include "scoring/frame.h"
#include "scoring/score.h"

namespace {

using records::PageSignals;
using records::PageSignalType;

bool isConfidence(std::string_view name) {
  return name.find("Confidence") != std::string_view::npos;
}

// A report with every field set; lists and maps hold `n` entries.
PageSignals makeReport(int n) {
  PageSignals s;
  for (const records::PageSignalField& f : records::pageSignalFields()) {
    if (f.keys.empty()) continue;  // derived and scoring fields
    std::visit(
        [&](auto m) {
          using T = std::remove_cvref_t<decltype(s.*m)>;
          if constexpr (std::is_same_v<T, bool>) {
            s.*m = true;
          } else if constexpr (std::is_same_v<T, int64_t>) {
            s.*m = 3;
          } else if constexpr (std::is_same_v<T, double>) {
            s.*m = 3.75;
          } else if constexpr (std::is_same_v<T, records::TextView>) {
            if (isConfidence(f.name)) {
              s.*m = "high";
            } else if (f.name.find("Severity") != std::string_view::npos) {
              s.*m = "critical";
            } else {
              s.*m = s.keep("sign-in.portal-" + std::to_string(f.number) + ".example.net");
            }
          } else if constexpr (std::is_same_v<T, records::TextList>) {
            std::vector<records::TextView> v;
            for (int i = 0; i < n; ++i)
              v.push_back(s.keep("cdn-" + std::to_string(i) + ".example.org"));
            s.*m = v;
          } else if constexpr (std::is_same_v<T, records::IntList>) {
            std::vector<int64_t> v;
            for (int i = 0; i < n; ++i) v.push_back(8000 + i);
            s.*m = v;
          } else if constexpr (std::is_same_v<T, records::CountMap>) {
            std::vector<records::CountMap::value_type> entries;
            for (int i = 0; i < n; ++i)
              entries.emplace_back(s.keep("brand" + std::to_string(i)), i + 1);
            s.*m = records::CountMap(std::move(entries));
          } else if constexpr (std::is_same_v<T, std::vector<records::PageForm>>) {
            for (int i = 0; i < n; ++i) {
              (s.*m).push_back(
                  {"POST", s.keep("collect-" + std::to_string(i) + ".example.org"), true});
            }
          } else if constexpr (std::is_same_v<T, std::vector<records::InlineScriptIndicator>>) {
            for (int i = 0; i < n; ++i) (s.*m).push_back({"atob('QUJD')", 4, 40, 2, 4});
          }
        },
        f.member);
  }
  records::deriveInlineB64Metrics(s);
  return s;
}

// The report as the extension would send it: every field under its first key.
std::string reportJSON(const PageSignals& s) {
  base::json::Value::Object o;
  for (const records::PageSignalField& f : records::pageSignalFields()) {
    if (f.keys.empty()) continue;
    o.emplace_back(std::string(f.keys[0]), records::pageSignalValue(s, f));
  }
  return base::json::write(base::json::Value(std::move(o)));
}

// The smallest list length whose report text reaches `bytes`.
int listLengthFor(size_t bytes) {
  int n = 1;
  while (reportJSON(makeReport(n)).size() < bytes) ++n;
  return n;
}

constexpr const char* kURL = "https://secure-login.portal-7.example.net/common/oauth2/signin?x=1";

struct Setup {
  Setup() {
    base::log::setSinks({});
    pol.install(scorebench::benchPolicy());
  }
  const platform::Env& env = platform::systemEnv();
  records::policyHolder pol{*env.clock};
  scoring::PageScorer scorer{env, pol,
                             [](std::string_view) -> base::Result<double> { return 0.25; }};
};

void BM_DecodeReport(benchmark::State& state) {
  const std::string text = reportJSON(makeReport(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    auto r = records::decodePageSignals(std::string_view(text));
    benchmark::DoNotOptimize(r);
  }
  state.counters["report_bytes"] = static_cast<double>(text.size());
}

void BM_Score(benchmark::State& state) {
  static Setup setup;
  const PageSignals report = makeReport(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto v = setup.scorer.score(kURL, 30, &report);
    benchmark::DoNotOptimize(v);
  }
  auto v = setup.scorer.score(kURL, 30, &report);
  state.counters["tags"] = v.ok() ? static_cast<double>(v->Tags.size()) : -1;
}

// Lists of 3 entries (a report of a few KB) and of the 50 KB report.
void Args(benchmark::internal::Benchmark* b) {
  b->Arg(3);
  b->Arg(listLengthFor(50 * 1024));
}

BENCHMARK(BM_DecodeReport)->Apply(Args)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Score)->Apply(Args)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--body") == 0) {
    const size_t bytes = std::strtoul(argv[2], nullptr, 10);
    const std::string report = reportJSON(makeReport(listLengthFor(bytes)));
    std::printf("{\"url\":\"%s\",\"heur\":0,\"signals\":%s}", kURL, report.c_str());
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
