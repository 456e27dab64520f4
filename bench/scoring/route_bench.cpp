// "/score" in this process against RapidJSON's DOM parse of the same body:
// the CPU a request costs the route (body in, verdict out, its log lines
// written to a file) over the CPU of the parse alone, in one run.
//
//   route_bench [--rounds N] [--policy FILE] [--log FILE] [--model FILE] [--parts] BODY...
//   route_bench --policy-json          # prints the bench policy as JSON
//   route_bench --rapidjson BODY...    # the reference alone (run_wrk.sh)
//   route_bench --route-only BODY...   # the route alone (for a profiler)
//   route_bench --calls N BODY...      # N requests after a first, untimed:
//       valgrind --tool=callgrind --toggle-collect='*servedCalls*' route_bench --calls 100 BODY
//       counts the instructions of N requests ('*parsedCalls*' with
//       --rapidjson: of N parses)
//
// Each BODY is a "/score" request body (bench/net/make_score_body.py makes
// them; run.sh makes the 50 KB and 5 KB ones and names their targets). A
// round times the route and then the parse, each over enough requests to
// take about 30 ms of CPU, so both see the same machine; the figures are the
// medians over the rounds of the process CPU a request and of the round's
// ratio. --parts times the route's parts the same way (the parse, the
// envelope and page report decode, the scoring, the verdict's encoding).
//
// The policy weighs every tag the page families name (bench_policy.h), or is
// the one of --policy. The log goes to --log (default /dev/null) through the
// log's file sink, as the agent's does. The classifier is a constant (as the
// fixture model's output is), or with --model the URL model of that file run
// as the agent runs it (its features and the ONNX runtime on each request).
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#define RAPIDJSON_HAS_STDSTRING 0
#if defined(__SSE2__) && !defined(RAPIDJSON_SSE2)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/document.h>

#include "base/json/bind.h"
#include "base/json/read.h"
#include "base/log.h"
#include "bench_policy.h"
#include "net/http/server.h"
#include "records/page_signal_decode.h"
#include "records/policy.h"
#include "records/policy_holder.h"
#include "records/verdict.h"
#include "scoring/route.h"
#include "scoring/score.h"
#include "urlmodel/url_model.h"

namespace {

double cpuNowUs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A request as the server hands it to the route, its body read already
// (the server's reading is the over-HTTP figure's, run_wrk.sh).
class BodyRequest : public net::Request {
 public:
  explicit BodyRequest(std::string_view body) : body_(body) {}
  const std::string& method() const override { return method_; }
  const std::string& target() const override { return path_; }
  const std::string& path() const override { return path_; }
  std::optional<std::string> header(std::string_view) const override { return std::nullopt; }
  std::optional<uint64_t> contentLength() const override { return body_.size(); }
  base::Result<std::string> readBody(uint64_t) override { return std::string(body_); }
  base::Result<std::string_view> readBodyView(uint64_t) override { return body_; }
  const std::string& remoteAddr() const override { return addr_; }

 private:
  std::string_view body_;
  std::string method_ = "POST";
  std::string path_ = "/score";
  std::string addr_ = "127.0.0.1:5555";
};

// The answer, kept in one buffer as the server's is.
class BodyResponse : public net::Response {
 public:
  void setHeader(std::string_view, std::string_view) override {}
  void addHeader(std::string_view, std::string_view) override {}
  void setStatus(int s) override { status = s; }
  void write(std::string_view b) override { body.append(b); }
  int status = 200;
  std::string body;
};

// CPU microseconds a call of `f`, over enough calls to take `budgetUs`; the
// clock is read once a batch, the batch doubling while it is short.
double timeCalls(const std::function<void()>& f, double budgetUs) {
  f();
  const double t0 = cpuNowUs();
  double t = t0;
  int64_t n = 0;
  int64_t batch = 1;
  do {
    for (int64_t i = 0; i < batch; ++i) f();
    n += batch;
    t = cpuNowUs();
    if (t - t0 < budgetUs / 8) batch *= 2;
  } while (t - t0 < budgetUs);
  return (t - t0) / static_cast<double>(n);
}

// The reference: the DOM parse of the text, null-terminated (RapidJSON's
// quickest road: its scans read 16 bytes at a time there), document freed.
void parseWithRapidJSON(const std::string& body) {
  rapidjson::Document d;
  d.Parse(body.c_str());
  if (d.HasParseError()) {
    std::fprintf(stderr, "RapidJSON cannot parse the body\n");
    std::exit(1);
  }
}

struct Options {
  int rounds = 15;
  std::string policyFile;
  std::string logFile = "/dev/null";
  std::string modelFile;
  bool parts = false;
  bool rapidjsonOnly = false;
  bool policyJSON = false;
  bool routeOnly = false;
  int calls = 0;
  std::vector<std::string> bodies;
};

Options parseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--rounds" && i + 1 < argc) {
      o.rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--policy" && i + 1 < argc) {
      o.policyFile = argv[++i];
    } else if (a == "--log" && i + 1 < argc) {
      o.logFile = argv[++i];
    } else if (a == "--model" && i + 1 < argc) {
      o.modelFile = argv[++i];
    } else if (a == "--parts") {
      o.parts = true;
    } else if (a == "--rapidjson") {
      o.rapidjsonOnly = true;
    } else if (a == "--calls" && i + 1 < argc) {
      o.calls = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--route-only") {
      o.routeOnly = true;
    } else if (a == "--policy-json") {
      o.policyJSON = true;
    } else {
      o.bodies.emplace_back(a);
    }
  }
  return o;
}

records::Policy policyOf(const Options& o) {
  if (o.policyFile.empty()) return scorebench::benchPolicy();
  auto p = records::decodePolicy(readFile(o.policyFile));
  if (!p) {
    std::fprintf(stderr, "%s: %s\n", o.policyFile.c_str(), p.error().message().c_str());
    std::exit(1);
  }
  return std::move(*p);
}

// `n` requests of `body` (kept out of line: a profiler's collection starts and
// stops at it).
[[gnu::noinline]] void servedCalls(const scoring::ScoreRoute& route, std::string_view body, int n) {
  BodyRequest req(body);
  BodyResponse res;
  for (int i = 0; i < n; ++i) {
    res.body.clear();
    route.serve(req, res);
  }
}

[[gnu::noinline]] void parsedCalls(const std::string& body, int n) {
  for (int i = 0; i < n; ++i) parseWithRapidJSON(body);
}

// The parts of the route, each timed alone on the same body.
void timeParts(const scoring::PageScorer& scorer, const std::string& body, double rapidUs,
               int rounds) {
  auto doc = base::json::parseFirst(body);
  records::scoreReq req;
  if (!doc || !base::json::decodeStrict(doc->value(), req) || req.Signals == nullptr) return;
  const records::PageSignals sig = *records::decodePageSignals(*req.Signals);
  const records::scoreResp verdict = *scorer.score(req.URL, req.Heur, &sig);
  struct Part {
    const char* name;
    std::function<void()> run;
    std::vector<double> us;
  };
  std::vector<Part> parts = {
      {"parse", [&] { (void)base::json::parseFirst(body); }, {}},
      {"envelope",
       [&] {
         records::scoreReq r;
         (void)base::json::decodeStrict(doc->value(), r);
       },
       {}},
      {"page report", [&] { (void)records::decodePageSignals(*req.Signals); }, {}},
      {"score and log line",
       [&] {
         base::log::Batch lines;
         (void)scorer.score(req.URL, req.Heur, &sig);
       },
       {}},
      {"verdict JSON", [&] { (void)base::json::encode(verdict); }, {}},
  };
  for (int r = 0; r < rounds; ++r) {
    for (Part& p : parts) p.us.push_back(timeCalls(p.run, 10000));
  }
  for (const Part& p : parts) {
    const double us = median(p.us);
    std::printf("  %-20s %8.1f us  %5.2fx RapidJSON\n", p.name, us, us / rapidUs);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parseOptions(argc, argv);
  if (o.policyJSON) {
    std::printf("%s\n", base::json::encode(scorebench::benchPolicy()).c_str());
    return 0;
  }
  if (o.bodies.empty()) {
    std::fprintf(stderr,
                 "usage: route_bench [--rounds N] [--policy FILE] [--log FILE] [--parts] BODY...\n"
                 "       route_bench --policy-json | --rapidjson BODY...\n");
    return 2;
  }
  if (o.rapidjsonOnly) {
    for (const std::string& path : o.bodies) {
      const std::string body = readFile(path);
      if (o.calls > 0) {
        parsedCalls(body, o.calls);
        continue;
      }
      std::vector<double> us;
      for (int r = 0; r < o.rounds; ++r) {
        us.push_back(timeCalls([&] { parseWithRapidJSON(body); }, 30000));
      }
      std::printf("%s: %zu bytes, RapidJSON parse %.1f us CPU\n", path.c_str(), body.size(),
                  median(us));
    }
    return 0;
  }

  auto sink = base::log::openFileSink(o.logFile);
  if (!sink) {
    std::fprintf(stderr, "%s: %s\n", o.logFile.c_str(), sink.error().message().c_str());
    return 1;
  }
  base::log::setSinks({*sink});
  const platform::Env& env = platform::systemEnv();
  records::policyHolder pol(*env.clock);
  pol.install(policyOf(o));
  std::shared_ptr<urlmodel::URLModel> model;
  if (!o.modelFile.empty()) {
    auto m = urlmodel::New(o.modelFile);
    if (!m) {
      std::fprintf(stderr, "%s: %s\n", o.modelFile.c_str(), m.error().message().c_str());
      return 1;
    }
    model = *m;
  }
  const scoring::PageScorer scorer(env, pol,
                                   [&model](std::string_view url) -> base::Result<double> {
                                     if (model) return model->Proba(url);
                                     return 0.25;  // a constant classifier, as the fixture model is
                                   });
  const scoring::ScoreRoute route(scorer);

  for (const std::string& path : o.bodies) {
    const std::string body = readFile(path);
    BodyResponse first;
    BodyRequest firstReq(body);
    route.serve(firstReq, first);
    if (first.status != 200) {
      std::fprintf(stderr, "%s: /score answered %d %s", path.c_str(), first.status,
                   first.body.c_str());
      return 1;
    }
    if (o.calls > 0) {
      servedCalls(route, body, o.calls);
      continue;
    }
    std::vector<double> routeUs, rapidUs, ratios;
    BodyRequest req(body);
    BodyResponse res;
    for (int r = 0; r < o.rounds; ++r) {
      const double a = timeCalls(
          [&] {
            res.body.clear();
            route.serve(req, res);
          },
          30000);
      const double b = o.routeOnly ? a : timeCalls([&] { parseWithRapidJSON(body); }, 30000);
      routeUs.push_back(a);
      rapidUs.push_back(b);
      ratios.push_back(a / b);
    }
    std::printf("%s: %zu bytes, verdict %s\n", path.c_str(), body.size(),
                first.body.substr(0, first.body.find(",\"tags\"")).c_str());
    std::printf(
        "  /score %.1f us CPU a request, RapidJSON parse %.1f us: ratio %.2f"
        " (median of %d rounds)\n",
        median(routeUs), median(rapidUs), median(ratios), o.rounds);
    if (o.parts) timeParts(scorer, body, median(rapidUs), o.rounds);
  }
  return 0;
}
