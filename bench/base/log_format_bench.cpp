// What the escaping of log-line arguments costs when there is nothing to
// escape, the common case: a typical "[SCORE]" line formatted for the log
// against the same line formatted plainly, and the escape pass over a long
// printable text against a plain scan of it for control bytes (the
// references; the ratio of each pair in one run is the figure).
//
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELAGRIN_BENCH=ON
//   cmake --build build/release --target log_format_bench
//   build/release/bench/base/log_format_bench --benchmark_repetitions=10
//       --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "base/format.h"

namespace {

constexpr std::string_view kFormat =
    "[SCORE] aitm_toolkit_url_high detected on %s: patterns=%v, url=%s, weight=%d";
const std::string kHost = "secure-login.evil-example.test";
const std::string kURL = "https://secure-login.evil-example.test/common/oauth2/v2.0/authorize";
const std::vector<std::string> kPatterns = {"evilginx", "modlishka"};

void formatLine(std::string& out, bool forLog) {
  const base::FormatArg args[] = {kHost, kPatterns, kURL, int64_t{25}, {}};
  out.clear();
  if (forLog) {
    base::formatLogArgsTo(out, kFormat, args, 4);
  } else {
    base::formatArgsTo(out, kFormat, args, 4);
  }
}

void BM_FormatLine(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    formatLine(out, false);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_FormatLine);

void BM_FormatLogLine(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    formatLine(out, true);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_FormatLogLine);

// A printable text of about 4 KiB: ASCII only (range 0), or with a few
// characters outside ASCII in every 47 bytes (range 1).
std::string printableText(bool utf8) {
  const std::string piece =
      utf8 ? "brand=Microsoft caf\xc3\xa9 \xe2\x86\x92 https://a.example/x?y=1 "
           : "brand=Microsoft cafe -> https://a.example/x?y=1&z=22 ";
  std::string s;
  while (s.size() < 4096) s += piece;
  return s;
}

void BM_ScanForControls(benchmark::State& state) {
  const std::string text = printableText(state.range(0) != 0);
  for (auto _ : state) {
    size_t n = 0;
    for (char c : text) n += static_cast<unsigned char>(c) < 0x20 ? 1 : 0;
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ScanForControls)->Arg(0)->Arg(1);

void BM_EscapeLogText(benchmark::State& state) {
  std::string text = printableText(state.range(0) != 0);
  for (auto _ : state) {
    base::escapeLogText(text, 0);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_EscapeLogText)->Arg(0)->Arg(1);

}  // namespace
