// The classifier's cost per request (features and inference) and its load
// time, with the default model.
//   urlmodel_bench [--model=PATH] [benchmark flags]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/format.h"
#include "urlmodel/url_model.h"

namespace {

std::string gModelPath = std::string(PELAGRIN_SOURCE_DIR) + "/model/model.bin";

const char* const kURLs[] = {
    "https://www.example.com/index.html",
    "http://paypal.com.account-verify.secure-login.xyz/webscr/cmd=_login-submit&dispatch=5885d80a",
    "https://login.microsoftonline.com/common/oauth2/v2.0/authorize?client_id=abc",
    "http://192.168.1.1/admin",
};

void BM_Featurize(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(urlmodel::Featurize(kURLs[i++ % std::size(kURLs)]));
  }
}
BENCHMARK(BM_Featurize);

// A URL that is all host ("http://aaa..."): the cost must grow with the
// length, not with the length times the brand hosts.
void BM_FeaturizeLongHost(benchmark::State& state) {
  const std::string url = "http://" + std::string(static_cast<size_t>(state.range(0)), 'a');
  for (auto _ : state) benchmark::DoNotOptimize(urlmodel::Featurize(url));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_FeaturizeLongHost)
    ->Arg(1 << 20)
    ->Arg(16 << 20)
    ->Arg(50'000'000)
    ->Unit(benchmark::kMillisecond);

void BM_Proba(benchmark::State& state) {
  static auto m = urlmodel::New(gModelPath);
  if (!m) {
    state.SkipWithError(m.error().message().c_str());
    return;
  }
  size_t i = 0;
  for (auto _ : state) {
    auto p = (*m)->Proba(kURLs[i++ % std::size(kURLs)]);
    if (!p) {
      state.SkipWithError(p.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(*p);
  }
}
BENCHMARK(BM_Proba)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_Proba)->Threads(4)->Repetitions(5)->ReportAggregatesOnly(true);

// New and Close of a model (each Close releases the runtime environment with
// the last session, so every iteration creates it again).
void BM_Load(benchmark::State& state) {
  for (auto _ : state) {
    auto m = urlmodel::New(gModelPath);
    if (!m) {
      state.SkipWithError(m.error().message().c_str());
      return;
    }
    (*m)->Close();
  }
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a.rfind("--model=", 0) == 0) gModelPath = std::string(a.substr(8));
  }
  // The first load of the process: library, runtime environment and session,
  // as at the agent's start.
  const auto t0 = std::chrono::steady_clock::now();
  auto first = urlmodel::New(gModelPath);
  const auto t1 = std::chrono::steady_clock::now();
  if (!first) {
    const std::string msg = base::format("load %s: %v\n", gModelPath, first.error());
    std::fputs(msg.c_str(), stderr);
    return 1;
  }
  const std::string msg = base::format("first load of %s: %.2f ms\n", gModelPath,
                                       std::chrono::duration<double, std::milli>(t1 - t0).count());
  std::fputs(msg.c_str(), stderr);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
