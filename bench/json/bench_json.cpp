// Reading a page report of about 1 MiB into the document and writing it
// back. Run a release build: bench_json --benchmark_min_time=2
#include <benchmark/benchmark.h>

#include <string>

#include "base/json.h"

namespace {

namespace json = base::json;

// A page report shaped like the extension's: a few hundred flags, counts
// and texts, long host lists, count maps, forms and inline-script
// indicators with script snippets (escapes and non-ASCII included).
std::string pageReport() {
  std::string s = "{";
  auto member = [&](const std::string& k, const std::string& v) {
    if (s.size() > 1) s += ',';
    s += '"' + k + "\":" + v;
  };
  for (int i = 0; i < 221; i++) member("has_flag_" + std::to_string(i), i % 3 ? "false" : "true");
  for (int i = 0; i < 80; i++) member("count_" + std::to_string(i), std::to_string(i * 37 % 1000));
  for (int i = 0; i < 74; i++) member("text_" + std::to_string(i), "\"https://login.example-" + std::to_string(i) + ".com/path?q=1&x=<y>\"");
  member("random_hex_entropy", "3.8712345");
  int n = 0;
  while (s.size() < (1u << 20) - 4096) {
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
      ind += R"({"snippet":"var a=atob(\"QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo=\");\n\tdocument.write(a); // caf\u00e9 – ünïcödé","base64Sequences":3,"maxLen":120,"uniqueSequences":2,"totalSequences":3})";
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
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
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
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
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
