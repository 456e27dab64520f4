// Reading page reports into the document and writing them back, side by
// side with RapidJSON's own DOM parse of the same texts (the reference: the
// ratio of the two in one run is the figure), with and without the
// allocator giving freed memory back after every document.
//
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELAGRIN_BENCH=ON
//   cmake --build build/release --target bench_json
//   build/release/bench/json/bench_json --benchmark_min_time=1
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>

#define RAPIDJSON_HAS_STDSTRING 0
#if defined(__SSE2__) && !defined(RAPIDJSON_SSE2)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/document.h>

#include "base/json/read.h"
#include "base/json/write.h"

namespace {

namespace json = base::json;

// A page report shaped like the extension's: a few hundred flags, counts
// and texts, long host lists, count maps, forms and inline-script
// indicators with script snippets (escapes and non-ASCII included).
std::string pageReport(size_t target = (1u << 20) - 4096) {
  std::string s = "{";
  auto member = [&](const std::string& k, const std::string& v) {
    if (s.size() > 1) s += ',';
    s += '"' + k + "\":" + v;
  };
  for (int i = 0; i < 221; i++) member("has_flag_" + std::to_string(i), i % 3 ? "false" : "true");
  for (int i = 0; i < 80; i++) member("count_" + std::to_string(i), std::to_string(i * 37 % 1000));
  for (int i = 0; i < 74; i++)
    member("text_" + std::to_string(i),
           "\"https://login.example-" + std::to_string(i) + ".com/path?q=1&x=<y>\"");
  member("random_hex_entropy", "3.8712345");
  int n = 0;
  while (s.size() < target) {
    std::string hosts = "[";
    for (int i = 0; i < 200; i++) {
      if (i) hosts += ',';
      hosts += "\"cdn" + std::to_string(n * 200 + i) + ".assets-example.net\"";
    }
    member("asset_etld1s_" + std::to_string(n), hosts + "]");
    std::string map = "{";
    for (int i = 0; i < 50; i++) {
      if (i) map += ',';
      map += "\"brand" + std::to_string(i) + "\":" + std::to_string(i);
    }
    member("brand_text_hits_" + std::to_string(n), map + "}");
    std::string forms = "[";
    for (int i = 0; i < 20; i++) {
      if (i) forms += ',';
      forms += R"({"method":"post","action_etld1":"evil-example.com","hasPwd":true})";
    }
    member("forms_" + std::to_string(n), forms + "]");
    std::string ind = "[";
    for (int i = 0; i < 10; i++) {
      if (i) ind += ',';
      ind +=
          R"({"snippet":"var a=atob(\"QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo=\");\n\tdocument.write(a); // caf\u00e9 – ünïcödé","base64Sequences":3,"maxLen":120,"uniqueSequences":2,"totalSequences":3})";
    }
    member("inlineScriptIndicators_" + std::to_string(n), ind + "]");
    n++;
  }
  s += '}';
  return s;
}

const std::string& report() {
  static const std::string r = pageReport();
  return r;
}

// The inputs by size: the 1 MiB and 200 KiB reports, and bodies of 50 KB
// and 5 KB (the same shape, fewer lists).
const std::string& input(int64_t which) {
  static const std::string texts[] = {report(), pageReport(200 << 10), pageReport(50000),
                                      pageReport(5000)};
  return texts[which];
}

const char* inputName(int64_t which) {
  static const char* names[] = {"1MiB", "200KiB", "50KB", "5KB"};
  return names[which];
}

// Ours and RapidJSON's DOM, each document freed inside the timed part;
// range(1) == 1 gives freed memory back to the system after each one.
void BM_Ours(benchmark::State& state) {
  const std::string& text = input(state.range(0));
  const bool trim = state.range(1) != 0;
  for (auto _ : state) {
    {
      auto v = json::parse(text);
      if (!v.ok()) state.SkipWithError("parse failed");
      benchmark::DoNotOptimize(v);
    }
    if (trim) malloc_trim(0);
  }
  state.SetLabel(std::string(inputName(state.range(0))) + (trim ? " trim" : ""));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

void BM_RapidJSON(benchmark::State& state) {
  const std::string& text = input(state.range(0));
  const bool trim = state.range(1) != 0;
  for (auto _ : state) {
    {
      rapidjson::Document d;
      d.Parse(text.data(), text.size());
      if (d.HasParseError()) state.SkipWithError("parse failed");
      benchmark::DoNotOptimize(d);
    }
    if (trim) malloc_trim(0);
  }
  state.SetLabel(std::string(inputName(state.range(0))) + (trim ? " trim" : ""));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int64_t trim : {0, 1}) {
    for (int64_t which = 0; which < 4; which++) b->Args({which, trim});
  }
}
BENCHMARK(BM_Ours)->Apply(sizes);
BENCHMARK(BM_RapidJSON)->Apply(sizes);

void BM_ReadPageReport(benchmark::State& state) {
  // Reading only: each document is freed outside the timed part.
  const std::string& text = report();
  for (auto _ : state) {
    auto v = json::parse(text);
    if (!v.ok()) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(v);
    state.PauseTiming();
    { auto gone = std::move(v); }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadPageReport);

// The same, with the document's destruction inside the timed part.
void BM_ReadAndFreePageReport(benchmark::State& state) {
  const std::string& text = report();
  for (auto _ : state) {
    auto v = json::parse(text);
    if (!v.ok()) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadAndFreePageReport);

void BM_WritePageReport(benchmark::State& state) {
  auto v = json::parse(report());
  if (!v.ok()) {
    state.SkipWithError("parse failed");
    return;
  }
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out = json::write(*v);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_WritePageReport);

}  // namespace

BENCHMARK_MAIN();
