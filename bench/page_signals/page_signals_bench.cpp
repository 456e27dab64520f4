// Decoding a page report with every field set.
//
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELAGRIN_BENCH=ON
//   cmake --build build/release --target page_signals_bench
//   build/release/bench/page_signals/page_signals_bench
//
// BM_ParseAndDecode against BM_RapidJSONDom (RapidJSON's own DOM parse of
// the same text) is the figure: the ratio of the two in one run.
//
// The report is made from the field table: every field under its first key,
// with mixed-case texts, host lists, brand maps, forms and indicators, grown
// until the text reaches the wanted size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#define RAPIDJSON_HAS_STDSTRING 0
#if defined(__SSE2__) && !defined(RAPIDJSON_SSE2)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/document.h>

#include "base/json/read.h"
#include "records/page_signal_access.h"
#include "records/page_signal_decode.h"
#include "records/page_signal_table.h"
#include "records/page_signals.h"

namespace {

using records::PageSignalType;

void appendList(std::string& out, int n, const char* pattern) {
  out += '[';
  char buf[96];
  for (int i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, pattern, i);
    if (i > 0) out += ',';
    out += '"';
    out += buf;
    out += '"';
  }
  out += ']';
}

// A report whose lists hold `n` elements each.
std::string makeReport(int n) {
  std::string out = "{";
  char buf[256];
  bool first = true;
  for (const records::PageSignalField& f : records::pageSignalFields()) {
    if (f.keys.empty()) continue;
    if (!first) out += ',';
    first = false;
    out += '"';
    out += f.keys[0];
    out += "\":";
    switch (f.type) {
      case PageSignalType::Flag:
        out += (f.number % 3 == 0) ? "1" : (f.number % 3 == 1) ? "true" : "\"True\"";
        break;
      case PageSignalType::Integer:
        out += (f.number % 2 == 0) ? "12345" : "\" 678 \"";
        break;
      case PageSignalType::Text:
        std::snprintf(buf, sizeof buf, "\"Sign-In.Portal-%d.Example.COM/Verify Your Account Now\"",
                      f.number);
        out += buf;
        break;
      case PageSignalType::TextList:
        appendList(out, n, " CDN-%d.Static-Assets.Example.NET ");
        break;
      case PageSignalType::IntList:
        out += '[';
        for (int i = 0; i < n; ++i) {
          if (i > 0) out += ',';
          out += std::to_string(1024 + i);
        }
        out += ']';
        break;
      case PageSignalType::CountMap:
        out += '{';
        for (int i = 0; i < n; ++i) {
          std::snprintf(buf, sizeof buf, "%s\" Brand%d \":%d", i ? "," : "", i, i);
          out += buf;
        }
        out += '}';
        break;
      case PageSignalType::Number:
        out += "3.75";
        break;
      case PageSignalType::Forms:
        out += '[';
        for (int i = 0; i < n; ++i) {
          std::snprintf(
              buf, sizeof buf,
              "%s{\"method\":\"post\",\"action_etld1\":\"Collect-%d.Example.ORG\",\"hasPwd\":%s}",
              i ? "," : "", i, i % 2 ? "true" : "0");
          out += buf;
        }
        out += ']';
        break;
      case PageSignalType::Indicators:
        out += '[';
        for (int i = 0; i < n; ++i) {
          std::snprintf(
              buf, sizeof buf,
              "%s{\"snippet\":\"var p=atob('SGVsbG8gV29ybGQhIFRoaXMgaXMgYmFzZTY0-%d')\","
              "\"base64Sequences\":%d,\"maxLen\":%d,\"uniqueSequences\":2,\"totalSequences\":3}",
              i ? "," : "", i, i % 4, 40 + i);
          out += buf;
        }
        out += ']';
        break;
    }
  }
  out += '}';
  return out;
}

std::string reportOfSize(size_t bytes) {
  int n = 1;
  while (makeReport(n).size() < bytes) ++n;
  return makeReport(n);
}

const std::string& report200KiB() {
  static const std::string r = reportOfSize(200 * 1024);
  return r;
}

// Decodes the parsed `text` over and over.
void decodeLoop(benchmark::State& state, const std::string& text) {
  const base::json::Value v = *base::json::parse(text);
  for (auto _ : state) {
    base::Result<records::PageSignals> s = records::decodePageSignals(v);
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  state.counters["report_bytes"] = static_cast<double>(text.size());
}

void BM_DecodeValue(benchmark::State& state) { decodeLoop(state, report200KiB()); }
BENCHMARK(BM_DecodeValue);

// With the JSON parse of base, for comparison.
void BM_ParseAndDecode(benchmark::State& state) {
  const std::string& text = report200KiB();
  for (auto _ : state) {
    base::Result<records::PageSignals> s = records::decodePageSignals(std::string_view(text));
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseAndDecode);

// The reference: RapidJSON's DOM parse of the same text, document freed.
void BM_RapidJSONDom(benchmark::State& state) {
  const std::string& text = report200KiB();
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse(text.data(), text.size());
    if (d.HasParseError()) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_RapidJSONDom);

// A report of ordinary size: every field set, one element a list.
void BM_DecodeSmallReport(benchmark::State& state) { decodeLoop(state, makeReport(1)); }
BENCHMARK(BM_DecodeSmallReport);

}  // namespace
