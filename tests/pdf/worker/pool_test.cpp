#include "pdf/worker/pool.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pdf/worker/sandbox.h"
#include "pdf_test_docs.h"
#include "pdf_test_support.h"
#include "refdata/refdata.h"
#include "support/joined_thread.h"
#include "support/process_time.h"
#include "support/sanitizer_reports.h"

namespace pdf::worker {
namespace {

using pdftest::LogCapture;
using pdftest::ManualClock;
using pdftest::Scoring;

// The pool's clock in these tests (the clock of its setup): time stands still unless the test moves
// it, so neither a slow worker start nor a slow document runs out of time,
// and the tests of the deadline move time to it themselves. It notes which
// threads have read it: once a scoring thread has, its deadline is set.
class PoolClock : public base::Clock {
 public:
  PoolClock() = default;
  PoolClock(const PoolClock&) = delete;
  PoolClock& operator=(const PoolClock&) = delete;

  // The time is taken before the reader is noted, so that a thread seen
  // as a reader has the time from before the test moved it.
  base::Time now() const override {
    const base::Time t = clock_.now();
    noteReader();
    return t;
  }
  int64_t monoNanos() const override {
    const int64_t t = clock_.monoNanos();
    noteReader();
    return t;
  }
  bool sleepFor(base::Duration d, std::stop_token stop) const override {
    return clock_.sleepFor(d, stop);
  }

  void advance(base::Duration d) { clock_.advance(d); }
  // Waits, in real time, until thread `t` has read the clock.
  void waitForReader(std::thread::id t) const {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return readers_.count(t) > 0; });
  }

 private:
  void noteReader() const {
    std::lock_guard lock(mu_);
    if (readers_.insert(std::this_thread::get_id()).second) cv_.notify_all();
  }

  ManualClock clock_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  mutable std::set<std::thread::id> readers_;
};

// A worker's sanitizer report goes to its standard error, which the pool
// relays into the log: its sandbox would refuse a report file.
[[maybe_unused]] const bool kWorkerReportsReachTheLog = [] {
  testsupport::childReportsOnStandardError();
  return true;
}();

PoolOptions testOptions() {
  PoolOptions o;
  o.workerPath = PELAGRIN_PDF_TEST_WORKER;
  // The test worker's own extractor row.
  o.crashLines.add("testunit", "[pdf_parser] TESTUNIT PANIC: %v\nstack:\n%s");
  o.size = 2;
  // The worker's own deadline is what is left of this one: long enough
  // for an instrumented worker on a loaded machine; the tests of the
  // deadline set it back.
  o.deadline = base::Duration(30'000'000'000);
  // So is a worker's start (the tests of the start limit move the pool's
  // clock themselves).
  o.startLimit = o.deadline;
  // A share that leaves every test its workers whatever the machine's
  // memory (the tests of the share set their own).
  o.memoryShare = 64ull << 30;
  return o;
}

PoolOptions timedOptions() {
  PoolOptions o = testOptions();
  o.size = 1;
  o.deadline = kParseDeadline;
  return o;
}

// A one-page document with a link action (found by the link extractor,
// which runs after the test unit) and a marker for the test unit; with a
// producer, the first stage finds "pdf_producer_hummus_critical".
std::string docWith(std::string_view marker, std::string text = "Hello",
                    std::string producer = "") {
  pdftest::Doc d;
  d.pageTexts = {std::move(text)};
  if (!producer.empty()) d.info["Producer"] = std::move(producer);
  std::string pdf = pdftest::build(d);
  pdf += "\n% /URI (http://127.0.0.1/a)\n";
  pdf += marker;
  pdf += "\n";
  return pdf;
}

PDFJob jobFor(const std::string& body, std::string url = "http://127.0.0.1/doc.pdf") {
  PDFJob j;
  j.body = body;
  j.sourceURL = std::move(url);
  j.sourceFilename = "doc.pdf";
  return j;
}

// Waits, in real time, until the log has `n` lines with `part`.
void waitForLine(const LogCapture& log, const std::string& part, size_t n = 1) {
  while (log.linesWith(part).size() < n) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// The agent's reference data for a test, in `held`: a fraud list that holds
// routing number 021000021 with account 12345678, until the end of scope.
struct FraudList {
  explicit FraudList(refdata::RefdataHolder& h) : held(h) {
    testsupport::writeFile(file, "021000021,12345678\n");
    testsupport::setModTime(file, 1000);
    LogCapture quiet;
    sources = *refdata::Sources::New(dir.path(), base::systemClock());
    held.use(sources);
  }
  ~FraudList() { held.use(nullptr); }
  FraudList(const FraudList&) = delete;
  FraudList& operator=(const FraudList&) = delete;

  refdata::RefdataHolder& held;
  testsupport::TempDir dir{"pool-refdata"};
  std::string file = dir.file("fraud_accounts.txt");
  std::shared_ptr<refdata::Sources> sources;
};

// `n` clients that score `doc` at once; the caller joins them.
std::vector<std::thread> scoreAtOnce(WorkerPool& pool, const std::string& doc, int n) {
  std::vector<std::thread> clients;
  for (int i = 0; i < n; ++i) clients.emplace_back([&pool, &doc] { pool.score(jobFor(doc)); });
  return clients;
}

bool hasTag(const records::scoreResp& v, std::string_view tag) {
  return std::find(v.Tags.begin(), v.Tags.end(), tag) != v.Tags.end();
}

// Workers started after this start slowly; restored at the end of scope.
class SlowWorkerStart {
 public:
  explicit SlowWorkerStart(int ms) {
    ::setenv("PELAGRIN_TEST_WORKER_START_MS", std::to_string(ms).c_str(), 1);
  }
  ~SlowWorkerStart() { ::unsetenv("PELAGRIN_TEST_WORKER_START_MS"); }
  SlowWorkerStart(const SlowWorkerStart&) = delete;
  SlowWorkerStart& operator=(const SlowWorkerStart&) = delete;
};

const char* const kStages[] = {"structural",   "images",     "text", "testunit", "js",
                               "embeddedfile", "fontmatrix", "xfa",  "uri",      "fontprogram"};

// Each stage's "took" line appears exactly once.
void expectEachStageOnce(const LogCapture& log) {
  for (const char* stage : kStages) {
    EXPECT_EQ(log.linesWith(base::format("[pdf_parser] %s took ", stage)).size(), 1u) << stage;
  }
}

TEST(WorkerPool, ScoresADocumentAsInProcess) {
  PoolClock clock;
  Scoring s(pdftest::policyWith(40, 70));
  s.clock = &clock;
  std::string doc = docWith("");
  records::scoreResp inProcess;
  {
    LogCapture log;
    inProcess = s.score(doc, "http://127.0.0.1/doc.pdf", "doc.pdf", true);
  }
  LogCapture log;
  WorkerPool pool(testOptions(), s.setup());
  records::scoreResp v = pool.score(jobFor(doc));
  EXPECT_EQ(base::json::encode(v), base::json::encode(inProcess));
  EXPECT_EQ(v.Decision, "ALLOW");
  EXPECT_NE(std::find(v.Tags.begin(), v.Tags.end(), "pdf_uri_action_present"), v.Tags.end());
  expectEachStageOnce(log);
  EXPECT_EQ(log.linesWith("[/score-pdf] decision=ALLOW").size(), 1u) << log.text();
}

TEST(WorkerPool, CrashInAUnitIsChargedToItAndTheRestRuns) {
  PoolClock clock;
  Scoring s(pdftest::policyWith(40, 70));
  s.clock = &clock;
  struct Case {
    const char* name;
    const char* marker;
    std::string crashValue;
  } cases[] = {
      {"segmentation fault", "%%crash:segv", "signal SIGSEGV: segmentation violation"},
      {"segmentation fault on a thread working for the unit", "%%crash:helper-segv",
       "signal SIGSEGV: segmentation violation"},
      {"abort", "%%crash:abort", "signal SIGABRT: abort"},
      {"exit without a verdict", "%%crash:exit", "PDF worker exit status 3"},
  };
  WorkerPool pool(testOptions(), s.setup());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    std::string doc = docWith(c.marker);
    records::scoreResp v = pool.score(jobFor(doc));
    // The units after the crashed one gave their results.
    EXPECT_NE(std::find(v.Tags.begin(), v.Tags.end(), "pdf_uri_action_present"), v.Tags.end())
        << log.text();
    EXPECT_EQ(std::find(v.Tags.begin(), v.Tags.end(), "pdf_parse_panic"), v.Tags.end());
    const std::string text = log.text();
    const std::string crashLine = "[pdf_parser] TESTUNIT PANIC: " + c.crashValue + "\nstack:\n";
    EXPECT_NE(text.find(crashLine), std::string::npos) << text;
    EXPECT_EQ(text.find("TOP-LEVEL PANIC"), std::string::npos) << text;
    expectEachStageOnce(log);
    EXPECT_EQ(log.linesWith("[/score-pdf] decision=ALLOW").size(), 1u) << text;
    // The lines keep their order: the crash comes after the text stage and
    // before the stage after the test unit.
    EXPECT_LT(text.find("[pdf_parser] text took"), text.find(crashLine));
    EXPECT_LT(text.find(crashLine), text.find("[pdf_parser] js took"));

    // The next document is served.
    records::scoreResp next = pool.score(jobFor(docWith("")));
    EXPECT_EQ(next.Decision, "ALLOW");
    EXPECT_NE(std::find(next.Tags.begin(), next.Tags.end(), "pdf_uri_action_present"),
              next.Tags.end());
  }
}

TEST(WorkerPool, SegmentationFaultCarriesTheHandlersStack) {
  PoolClock clock;
  Scoring s(pdftest::policyWith(40, 70));
  s.clock = &clock;
  WorkerPool pool(testOptions(), s.setup());
  LogCapture log;
  pool.score(jobFor(docWith("%%crash:segv")));
  const std::string text = log.text();
  const size_t at = text.find("[pdf_parser] TESTUNIT PANIC: signal SIGSEGV");
  ASSERT_NE(at, std::string::npos) << text;
  // The stack names the function that crashed.
  const std::string after = text.substr(at, 4000);
  EXPECT_NE(after.find("stack:\n#0 "), std::string::npos) << after;
  EXPECT_NE(after.find("faultingWrite"), std::string::npos) << after;
}

TEST(WorkerPool, CrashOutsideEveryUnitIsTheTopLevelPanic) {
  PoolClock clock;
  Scoring s(pdftest::policyWith(40, 70));
  s.clock = &clock;
  WorkerPool pool(testOptions(), s.setup());
  LogCapture log;
  records::scoreResp v = pool.score(jobFor(docWith("", "crash in signal")));
  EXPECT_EQ(v.Tags, std::vector<std::string>{"pdf_parse_panic"});
  EXPECT_EQ(v.Decision, "ALLOW");
  EXPECT_EQ(v.URL, "http://127.0.0.1/doc.pdf");
  const std::string text = log.text();
  EXPECT_NE(text.find("[/score-pdf] TOP-LEVEL PANIC: signal SIGSEGV: segmentation violation\n"
                      "stack:\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(pool.score(jobFor(docWith(""))).Decision, "ALLOW");
}

// A worker names its units by id, and the agent logs its own line for the
// id. A unit whose id the agent does not know (here one whose id is a
// crash line of its own, as a worker that has been taken over might send)
// is not believed, nor is anything else the worker said of its units: the
// crash is the top-level panic, and the worker's text never becomes a line.
TEST(WorkerPool, UnitWithAnIdTheAgentDoesNotKnowIsNotBelieved) {
  Scoring s(pdftest::policyWith(40, 70));
  const char* const markers[] = {"%%crash:foreign-segv", "%%crash:foreign-hang"};
  WorkerPool pool(testOptions(), s.setup());
  for (const char* marker : markers) {
    SCOPED_TRACE(marker);
    LogCapture log;
    records::scoreResp v = pool.score(jobFor(docWith(marker)));
    EXPECT_EQ(v.Tags, std::vector<std::string>{"pdf_parse_panic"});
    const std::string text = log.text();
    EXPECT_NE(text.find("[/score-pdf] TOP-LEVEL PANIC: "), std::string::npos) << text;
    EXPECT_EQ(text.find("FORGED"), std::string::npos) << text;
    // Not charged to the known unit around it either.
    EXPECT_EQ(text.find("TESTUNIT PANIC"), std::string::npos) << text;
  }
  EXPECT_EQ(pool.score(jobFor(docWith(""))).Decision, "ALLOW");
}

// A worker that gives no verdict by the deadline plus its grace is ended;
// the stages that ended are scored as a result after the deadline is, the
// one that was running gets its error, and "pdf_parse_timeout" comes only
// when nothing usable came back. So does a crash with no time left for
// another run. The pool's time moves only once the worker has said where
// it is, so a slow worker changes nothing.
TEST(WorkerPool, DocumentWithoutAVerdictIsScoredFromTheStagesThatEnded) {
  PoolClock clock;
  Scoring s(pdftest::policyWith(40, 70, {{"pdf_producer_hummus_critical", 90}}));
  s.clock = &clock;
  const std::string crashLine =
      "[pdf_parser] TESTUNIT PANIC: signal SIGSEGV: segmentation violation\nstack:\n";
  const PoolOptions o = timedOptions();
  struct Case {
    const char* name;
    const char* markers;
    std::vector<std::string> tags;
    std::vector<const char*> ended;  // the stages with a "took" line
    // The worker's line after which the pool's time moves: past the
    // deadline and its grace when the worker hangs, else to the deadline
    // (a crash that comes once the worker's own deadline has passed).
    const char* under;
    bool hangs = true;
    bool crash = false;  // the test unit's crash line is logged
  } cases[] = {
      {"hang after the text stage",
       "%%crash:hang",
       {"pdf_producer_hummus_critical"},
       {"structural", "images", "text"},
       "[test] crash hangs"},
      {"hang in the text stage: its error",
       "%%text:hang",
       {"pdf_producer_hummus_critical", "pdf_text_extract_timeout"},
       {"structural", "images"},
       "[test] text hangs"},
      {"hang in the first stage: nothing usable",
       "%%structural:hang",
       {"pdf_parse_timeout"},
       {},
       "[test] structural hangs"},
      {"crash after the deadline",
       "%%crash:late-segv",
       {"pdf_producer_hummus_critical"},
       {"structural", "images", "text"},
       "[pdf_parser] text took ",
       false,
       true},
      {"rerun after a crash that hangs: the runs' stages together",
       "%%crash:segv\n%%js:hang",
       {"pdf_producer_hummus_critical"},
       {"structural", "images", "text", "testunit"},
       "[test] js hangs",
       true,
       true},
  };
  WorkerPool pool(o, s.setup());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A started worker, so the whole deadline goes to the document.
    pool.score(jobFor(docWith("")));
    LogCapture log;
    records::scoreResp v;
    testsupport::JoinedThread scoring(
        [&] { v = pool.score(jobFor(docWith(c.markers, "Hello", "Hummus 1.0"))); },
        [&] { pool.stop(); });
    waitForLine(log, c.under);
    clock.advance(c.hangs ? o.deadline + o.grace : o.deadline);
    scoring.join();
    const std::string text = log.text();
    EXPECT_EQ(v.Tags, c.tags) << text;
    const bool scored = c.tags[0] != "pdf_parse_timeout";
    EXPECT_EQ(v.Decision, scored ? "BLOCK" : "ALLOW");
    EXPECT_EQ(
        log.has("[/score-pdf] parse timeout for source=\"http://127.0.0.1/doc.pdf\" after 6s"),
        !scored)
        << text;
    for (const char* stage : kStages) {
      const bool ended = std::find_if(c.ended.begin(), c.ended.end(), [&](const char* e) {
                           return std::string_view(e) == stage;
                         }) != c.ended.end();
      EXPECT_EQ(log.linesWith(base::format("[pdf_parser] %s took ", stage)).size(), ended ? 1u : 0u)
          << stage;
    }
    EXPECT_EQ(text.find(crashLine) != std::string::npos, c.crash) << text;
    EXPECT_EQ(text.find("TOP-LEVEL PANIC"), std::string::npos) << text;
    if (scored) {
      EXPECT_EQ(
          log.linesWith("[pdf_parser] OCR gate check: ctx.Err=context deadline exceeded ").size(),
          1u)
          << text;
      EXPECT_TRUE(
          log.has(base::format("[/score-pdf] decision=BLOCK heur=90 final=90 tags=%v "
                               "source=\"http://127.0.0.1/doc.pdf\" vendor=\"\" strategy=\"\"",
                               c.tags)))
          << text;
    }
  }
  // The pool serves on.
  EXPECT_EQ(pool.score(jobFor(docWith(""))).Decision, "ALLOW");
}

// A run after a crash that finds no worker in time leaves what the first
// run delivered, scored with the crash as the unit's error.
TEST(WorkerPool, RerunWithoutAWorkerInTimeScoresTheFirstRun) {
  PoolClock clock;
  Scoring s(pdftest::policyWith(40, 70, {{"pdf_producer_hummus_critical", 90}}));
  s.clock = &clock;
  const PoolOptions o = timedOptions();
  WorkerPool pool(o, s.setup());  // room for one: no spare
  pool.score(jobFor(docWith("")));
  LogCapture log;
  // From now on a start never ends: the rerun waits for its worker until
  // the deadline, which the test moves to once the crash is in.
  SlowWorkerStart slow(3'600'000);
  records::scoreResp v;
  testsupport::JoinedThread scoring(
      [&] { v = pool.score(jobFor(docWith("%%crash:segv", "Hello", "Hummus 1.0"))); },
      [&] { pool.stop(); });
  waitForLine(log, "[pdf_parser] TESTUNIT PANIC: signal SIGSEGV: segmentation violation");
  clock.advance(o.deadline);
  scoring.join();
  EXPECT_EQ(v.Tags, std::vector<std::string>{"pdf_producer_hummus_critical"}) << log.text();
  EXPECT_EQ(log.linesWith("parse timeout").size(), 0u) << log.text();
  EXPECT_EQ(log.linesWith("PDF worker unavailable").size(), 0u) << log.text();
}

// A run after a crash takes the stages that the first run delivered as
// they are: here the first run spent more than half the deadline in the
// text stage, which a second run could not afford again (its later stages,
// the link extractor among them, would be past the deadline). What the
// rest of the document needs, a rerun of a one-page document in the spare
// worker (and the spare's start, should it still be starting), is a small
// part of the time left on a loaded machine.
TEST(WorkerPool, RerunDoesNotRunTheDeliveredStagesAgain) {
  Scoring s(pdftest::policyWith(40, 70));
  PoolOptions o = testOptions();
  o.deadline = base::Duration(60'000'000'000);
  o.startLimit = o.deadline;
  WorkerPool pool(o, s.setup());
  pool.score(jobFor(docWith("")));  // a started worker, and the spare for the rerun
  LogCapture log;
  records::scoreResp v = pool.score(jobFor(docWith("%%text:sleep31000\n%%crash:segv")));
  EXPECT_NE(std::find(v.Tags.begin(), v.Tags.end(), "pdf_uri_action_present"), v.Tags.end())
      << log.text();
  EXPECT_EQ(log.linesWith("parse timeout").size(), 0u) << log.text();
  // The text stage's time, as the first run reported it.
  const std::vector<std::string> text = log.linesWith("[pdf_parser] text took ");
  ASSERT_EQ(text.size(), 1u) << log.text();
  EXPECT_GE(std::atoi(text[0].substr(text[0].find(" took ") + 6).c_str()), 31000) << text[0];
  EXPECT_TRUE(log.has("[pdf_parser] TESTUNIT PANIC: signal SIGSEGV: segmentation violation"))
      << log.text();
  expectEachStageOnce(log);
}

// An allocation refused inside a unit (the address-space bound), or the
// worker's resident size passing the bound while a unit runs (sanitizer
// builds, where the agent watches it), is that unit's failure: the document
// goes on without it.
TEST(WorkerPool, MemoryPastTheBoundIsTheFailureOfTheUnitThatRan) {
  Scoring s(pdftest::policyWith(40, 70));
  PoolOptions o = testOptions();
  o.memoryCap = 256u << 20;
  WorkerPool pool(o, s.setup());
  LogCapture log;
  records::scoreResp v = pool.score(jobFor(docWith("%%crash:alloc")));
  const std::string text = log.text();
  EXPECT_NE(std::find(v.Tags.begin(), v.Tags.end(), "pdf_uri_action_present"), v.Tags.end())
      << text;
  EXPECT_EQ(std::find(v.Tags.begin(), v.Tags.end(), "pdf_parse_error"), v.Tags.end());
  EXPECT_NE(text.find("[pdf_parser] TESTUNIT PANIC: std::bad_alloc\nstack:\n"), std::string::npos)
      << text;
  EXPECT_EQ(log.has("[/score-pdf] PDF worker passed its memory limit of 256 MiB for "
                    "source=\"http://127.0.0.1/doc.pdf\""),
            !addressSpaceLimited())
      << text;
  EXPECT_EQ(text.find("TOP-LEVEL PANIC"), std::string::npos) << text;
  expectEachStageOnce(log);
  records::scoreResp next = pool.score(jobFor(docWith("")));
  EXPECT_NE(std::find(next.Tags.begin(), next.Tags.end(), "pdf_uri_action_present"),
            next.Tags.end());
}

TEST(WorkerPool, WorkersAreReusedAndReplacedWhenTheyDie) {
  PoolClock clock;
  Scoring s(pdftest::policyWith(40, 70));
  s.clock = &clock;
  PoolOptions o = testOptions();
  o.size = 1;
  WorkerPool pool(o, s.setup());
  LogCapture log;
  EXPECT_TRUE(pool.workerPids().empty());  // started with the first document
  pool.score(jobFor(docWith("")));
  std::vector<pid_t> first = pool.workerPids();
  ASSERT_EQ(first.size(), 1u);
  pool.score(jobFor(docWith("")));
  EXPECT_EQ(pool.workerPids(), first);
  // Killed while idle, just before it is handed the next document: whether
  // the pool sees the death first or only once the job is sent, a fresh
  // worker takes the document the dead one would have had.
  ::kill(first[0], SIGKILL);
  records::scoreResp v = pool.score(jobFor(docWith("")));
  EXPECT_EQ(v.Decision, "ALLOW");
  EXPECT_NE(std::find(v.Tags.begin(), v.Tags.end(), "pdf_uri_action_present"), v.Tags.end());
  ASSERT_EQ(pool.workerPids().size(), 1u);
  EXPECT_NE(pool.workerPids(), first);
}

TEST(WorkerPool, LargeWorkerIsRecycledAfterItsDocument) {
  PoolClock clock;
  Scoring s(pdftest::policyWith(40, 70));
  s.clock = &clock;
  PoolOptions o = testOptions();
  o.size = 1;
  o.recycleRSS = 1;  // every worker is past it
  WorkerPool pool(o, s.setup());
  LogCapture log;
  EXPECT_EQ(pool.score(jobFor(docWith(""))).Decision, "ALLOW");
  EXPECT_TRUE(pool.workerPids().empty());
  EXPECT_EQ(pool.score(jobFor(docWith(""))).Decision, "ALLOW");
}

TEST(WorkerPool, BusyPoolMakesADocumentWaitWithinItsDeadline) {
  PoolClock clock;
  Scoring s(pdftest::policyWith(40, 70));
  s.clock = &clock;
  PoolOptions o = timedOptions();
  o.extraSlots = 0;
  WorkerPool pool(o, s.setup());
  pool.score(jobFor(docWith("")));  // a started worker, for the hang
  LogCapture log;
  std::string hang = docWith("%%crash:hang");
  std::atomic<bool> firstAnswered{false};
  std::thread first([&] {
    pool.score(jobFor(hang, "http://127.0.0.1/first.pdf"));
    firstAnswered = true;
  });
  waitForLine(log, "[pdf_parser] text took");
  // The second waits for the one slot, from the same moment as the first
  // (no extra slot here).
  records::scoreResp v;
  std::thread second([&] { v = pool.score(jobFor(docWith(""), "http://127.0.0.1/second.pdf")); });
  clock.waitForReader(second.get_id());
  // Its deadline passes before the first one's grace does.
  clock.advance(o.deadline);
  second.join();
  EXPECT_FALSE(firstAnswered);
  EXPECT_EQ(v.Tags, std::vector<std::string>{"pdf_parse_timeout"});
  EXPECT_TRUE(
      log.has("[/score-pdf] parse timeout for source=\"http://127.0.0.1/second.pdf\" after 6s"))
      << log.text();
  clock.advance(o.grace);
  first.join();
}

TEST(WorkerPool, StartOfAWorkerCountsAgainstTheDeadline) {
  PoolClock clock;
  Scoring s(pdftest::policyWith(40, 70));
  s.clock = &clock;
  PoolOptions o = timedOptions();
  WorkerPool pool(o, s.setup());
  LogCapture log;
  SlowWorkerStart slow(20'000);
  // The deadline passes while the worker starts, long before the start
  // limit and the end of the start.
  records::scoreResp v;
  std::thread scoring([&] { v = pool.score(jobFor(docWith(""))); });
  clock.waitForReader(scoring.get_id());
  clock.advance(o.deadline);
  scoring.join();
  EXPECT_EQ(v.Tags, std::vector<std::string>{"pdf_parse_timeout"});
  EXPECT_TRUE(
      log.has("[/score-pdf] parse timeout for source=\"http://127.0.0.1/doc.pdf\" after 6s"))
      << log.text();
}

TEST(WorkerPool, SpareStartedAheadTakesTheRerunAfterACrash) {
  PoolClock clock;
  Scoring s(pdftest::policyWith(40, 70));
  s.clock = &clock;
  WorkerPool pool(testOptions(), s.setup());  // room for two
  EXPECT_EQ(pool.score(jobFor(docWith(""))).Decision, "ALLOW");
  // The worker that served it and the spare.
  ASSERT_EQ(pool.workerPids().size(), 2u);
  LogCapture log;
  // From now on a start never ends (and no time passes): a rerun that
  // waited for a new worker would never be answered.
  SlowWorkerStart slow(3'600'000);
  records::scoreResp v = pool.score(jobFor(docWith("%%crash:segv")));
  EXPECT_NE(std::find(v.Tags.begin(), v.Tags.end(), "pdf_uri_action_present"), v.Tags.end())
      << log.text();
  EXPECT_TRUE(log.has("[pdf_parser] TESTUNIT PANIC: signal SIGSEGV: segmentation violation"))
      << log.text();
  EXPECT_FALSE(log.has("TOP-LEVEL PANIC")) << log.text();
}

TEST(WorkerPool, StopEndsTheDocumentsUnderWay) {
  PoolClock clock;
  Scoring s(pdftest::policyWith(40, 70));
  s.clock = &clock;
  WorkerPool pool(testOptions(), s.setup());
  LogCapture log;
  std::string hang = docWith("%%crash:hang");
  // No time passes: only the stop can end the hang.
  testsupport::JoinedThread a([&] { pool.score(jobFor(hang)); }, [&] { pool.stop(); });
  waitForLine(log, "[pdf_parser] text took");
  std::vector<pid_t> pids = pool.workerPids();
  ASSERT_FALSE(pids.empty());  // the busy one and the spare started ahead
  pool.stop();
  a.join();
  EXPECT_TRUE(pool.workerPids().empty());
  for (pid_t pid : pids) EXPECT_NE(::kill(pid, 0), 0) << pid;  // reaped
  EXPECT_EQ(pool.score(jobFor(docWith(""))).Tags, std::vector<std::string>{"pdf_parse_timeout"});
}

TEST(WorkerPool, PolicyChangesReachTheWorker) {
  PoolClock clock;
  Scoring s;
  s.clock = &clock;
  WorkerPool pool(testOptions(), s.setup());
  LogCapture log;
  std::string doc = docWith("");
  {
    s.pol.install(pdftest::policyWith(40, 70));
    EXPECT_EQ(pool.score(jobFor(doc)).Heur, 0);
  }
  {
    s.pol.install(pdftest::policyWith(40, 70, {{"pdf_lure_raw_ip_url_high", 55}}));
    records::scoreResp v = pool.score(jobFor(doc));
    EXPECT_EQ(v.Heur, 55) << log.text();
    EXPECT_EQ(v.Decision, "WARN");
  }
}

TEST(WorkerPool, WorkerKilledWhileItStartsIsReplacedOnce) {
  Scoring s(pdftest::policyWith(40, 70));
  PoolOptions o = testOptions();
  o.size = 1;  // no spare: the document waits for the one start
  WorkerPool pool(o, s.setup());
  LogCapture log;
  SlowWorkerStart slow(3000);
  records::scoreResp v;
  testsupport::JoinedThread client([&] { v = pool.score(jobFor(docWith(""))); },
                                   [&] { pool.stop(); });
  std::vector<pid_t> starting;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((starting = pool.workerPids()).empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(starting.size(), 1u);
  ::kill(starting[0], SIGKILL);
  client.join();
  EXPECT_NE(std::find(v.Tags.begin(), v.Tags.end(), "pdf_uri_action_present"), v.Tags.end())
      << log.text();
  EXPECT_EQ(log.linesWith("PDF worker unavailable").size(), 0u) << log.text();
  ASSERT_EQ(pool.workerPids().size(), 1u);
  EXPECT_NE(pool.workerPids(), starting);
}

// The reference data is the agent's one snapshot: a worker never reads the
// folder, so a file that the agent's handle refused leaves every worker, old
// or started since, with the last good set; a file that loads reaches all.
TEST(WorkerPool, WorkersScoreAgainstTheAgentsReferenceData) {
  Scoring s(pdftest::policyWith(40, 70, {{"pdf_routing_known_fraud_critical", 90}}));
  FraudList list(s.pdfRefdata);
  const std::string& fraud = list.file;
  const std::shared_ptr<refdata::Sources>& sources = list.sources;

  PoolOptions o = testOptions();
  o.size = 4;
  WorkerPool pool(o, s.setup());
  LogCapture log;
  auto fraudTagged = [&](const std::string& account) {
    const std::string doc = docWith("", "Pay to routing 021000021 account " + account);
    constexpr int kCopies = 8;
    std::vector<records::scoreResp> verdicts(kCopies);
    std::vector<std::thread> clients;
    for (int i = 0; i < kCopies; ++i) {
      clients.emplace_back([&, i] { verdicts[static_cast<size_t>(i)] = pool.score(jobFor(doc)); });
    }
    for (std::thread& t : clients) t.join();
    int tagged = 0;
    for (const records::scoreResp& v : verdicts) {
      tagged += std::find(v.Tags.begin(), v.Tags.end(), "pdf_routing_known_fraud_critical") !=
                v.Tags.end();
    }
    return tagged;
  };
  ASSERT_EQ(pool.score(jobFor(docWith("", "Pay to routing 021000021 account 12345678"))).Decision,
            "BLOCK")
      << log.text();

  // Refused: a line past the limit. The previous set stays in force.
  testsupport::writeFile(fraud, "021000021,999\n" + std::string(70000, 'x') + "\n");
  ASSERT_TRUE(testsupport::setModTime(fraud, 2000));
  sources->checkOnce();
  ASSERT_TRUE(log.has("[refdata] fraud_accounts.txt reload failed: bufio.Scanner: token too long"));
  EXPECT_EQ(fraudTagged("12345678"), 8);
  // Deleted: the same.
  std::filesystem::remove(fraud);
  sources->checkOnce();
  EXPECT_EQ(fraudTagged("12345678"), 8);

  // A file that loads replaces the set in every worker.
  testsupport::writeFile(fraud, "021000021,87654321\n");
  ASSERT_TRUE(testsupport::setModTime(fraud, 3000));
  sources->checkOnce();
  EXPECT_EQ(fraudTagged("12345678"), 0);
  EXPECT_EQ(fraudTagged("87654321"), 8);
}

TEST(WorkerPool, SandboxAllowsNoSocketNoNewFileNoProcess) {
  PoolClock clock;
  Scoring s(pdftest::policyWith(40, 70));
  s.clock = &clock;
  WorkerPool pool(testOptions(), s.setup());
  LogCapture log;
  pool.score(jobFor(docWith("%%probe:sandbox")));
  EXPECT_TRUE(log.has("[test] socket=EPERM create=EPERM fork=EPERM read=ok")) << log.text();
}

// As many documents as slots that hold their workers to the deadline do
// not decide the verdict of the document that comes after them: it gets an
// extra worker once every slot has been busy a while, and is read. On the
// pool's clock only that while passes; a pool that kept the document
// waiting would answer it at its deadline, which the test then moves to.
TEST(WorkerPool, HeldSlotsDoNotStarveTheNextDocument) {
  PoolClock clock;
  Scoring s(pdftest::policyWith(40, 70, {{"pdf_producer_hummus_critical", 90}}));
  s.clock = &clock;
  PoolOptions o = timedOptions();
  o.size = 2;
  WorkerPool pool(o, s.setup());
  LogCapture log;
  const std::string held = docWith("%%crash:hang");
  std::vector<std::thread> holders = scoreAtOnce(pool, held, 2);
  // The holders hang until the pool stops, at the end of scope at the
  // latest (the threads are joined after it).
  struct StopAndJoin {
    WorkerPool& pool;
    std::vector<std::thread>& threads;
    ~StopAndJoin() {
      pool.stop();
      for (std::thread& t : threads) t.join();
    }
  } stopAndJoin{pool, holders};
  const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (log.linesWith("[test] crash hangs").size() < 2 &&
         std::chrono::steady_clock::now() < patience) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(log.linesWith("[test] crash hangs").size(), 2u) << log.text();
  records::scoreResp v;
  std::atomic<bool> answered{false};
  testsupport::JoinedThread next(
      [&] {
        v = pool.score(jobFor(docWith("", "Hello", "Hummus 1.0"), "http://127.0.0.1/plain.pdf"));
        answered = true;
      },
      [&] { pool.stop(); });
  clock.waitForReader(next.id());
  clock.advance(kAdmissionWait);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!answered && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!answered) clock.advance(o.deadline);
  next.join();
  EXPECT_TRUE(hasTag(v, "pdf_producer_hummus_critical")) << log.text();
  EXPECT_EQ(v.Decision, "BLOCK");
  EXPECT_FALSE(log.has("parse timeout for source=\"http://127.0.0.1/plain.pdf\"")) << log.text();
}

// The resident size of process `pid`; 0 once it has ended.
uint64_t residentOf(pid_t pid) {
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  unsigned long long size = 0, resident = 0;
  if (!(statm >> size >> resident)) return 0;
  return resident * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

// Workers that grow to their bound and hold it fill the pool's memory
// share: the next document gets no worker while they hold it, and is
// answered as a document that found none at its deadline; once they let go
// a document that waits gets its worker and its verdict.
TEST(WorkerPool, WorkersHoldTogetherNoMoreThanTheShare) {
  PoolClock clock;
  Scoring s(pdftest::policyWith(40, 70));
  s.clock = &clock;
  PoolOptions o = testOptions();
  o.size = 4;
  o.extraSlots = 0;
  o.memoryCap = 512ull << 20;
  o.memoryShare = 3 * o.memoryCap;  // three documents
  WorkerPool pool(o, s.setup());
  LogCapture log;
  testsupport::TempDir dir("pool-share");
  const std::string letGo = dir.file("let-go");
  const std::string holder = docWith("%%hold:" + letGo);
  std::vector<records::scoreResp> held(3);
  std::vector<std::thread> holders;
  for (records::scoreResp& v : held) {
    holders.emplace_back([&pool, &holder, &v] { v = pool.score(jobFor(holder)); });
  }
  struct LetGoAndJoin {
    const std::string& file;
    std::vector<std::thread>& threads;
    ~LetGoAndJoin() {
      if (!std::filesystem::exists(file)) testsupport::writeFile(file, "");
      for (std::thread& t : threads) t.join();
    }
  } letGoAndJoin{letGo, holders};
  waitForLine(log, "[test] holding", 3);
  auto heldNow = [&] {
    uint64_t sum = 0;
    for (pid_t pid : pool.workerPids()) sum += residentOf(pid);
    return sum;
  };
  EXPECT_EQ(pool.workerPids().size(), 3u);
  EXPECT_LE(heldNow(), o.memoryShare);

  records::scoreResp past;
  std::thread pastTheShare(
      [&] { past = pool.score(jobFor(docWith(""), "http://127.0.0.1/past.pdf")); });
  clock.waitForReader(pastTheShare.get_id());
  // No worker for it, and no spare either, while the holders hold.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(pool.workerPids().size(), 3u);
  EXPECT_LE(heldNow(), o.memoryShare);
  // Its deadline passes before the holders' grace does.
  clock.advance(o.deadline);
  pastTheShare.join();
  EXPECT_EQ(past.Tags, std::vector<std::string>{"pdf_parse_error"});
  EXPECT_TRUE(
      log.has("[/score-pdf] PDF worker unavailable: no room in the PDF workers' memory "
              "share of 1536 MiB"))
      << log.text();

  // One that waits while they hold gets its worker once they let go.
  records::scoreResp waited;
  std::thread waits([&] { waited = pool.score(jobFor(docWith(""))); });
  clock.waitForReader(waits.get_id());
  testsupport::writeFile(letGo, "");
  waits.join();
  EXPECT_TRUE(hasTag(waited, "pdf_uri_action_present")) << log.text();
  for (std::thread& t : holders) t.join();
  holders.clear();
  for (const records::scoreResp& v : held) EXPECT_TRUE(hasTag(v, "pdf_uri_action_present"));
}

// A document whose OCR stage is abandoned while its image decodes. A decode
// that reads its cancel (a progressive JPEG of 2,000 scans, most of a minute
// of decoding) ends with the answer: the worker is idle a second after it
// and serves the next document. One that never returns (as a library call
// that cannot be interrupted) is not handed the next document: its worker
// is ended with the answer, and the next document gets another.
TEST(WorkerPool, NothingOfAnAbandonedOCRRunRunsAfterTheAnswer) {
  testsupport::EnvVar budget("PELAGRIN_TEST_OCR_TIMEOUT_MS", "300");
  PoolClock clock;
  Scoring s(pdftest::policyWith(40, 70));
  s.clock = &clock;
  PoolOptions o = testOptions();
  o.size = 1;
  o.recycleRSS = 4ull << 30;  // the image's decode buffers end no worker
  WorkerPool pool(o, s.setup());
  LogCapture log;
  pool.score(jobFor(docWith("")));  // a started worker
  const std::vector<pid_t> first = pool.workerPids();
  ASSERT_EQ(first.size(), 1u);

  records::scoreResp v = pool.score(jobFor(docWith("%%ocr:progressive")));
  EXPECT_TRUE(hasTag(v, "pdf_ocr_timeout")) << log.text();
  waitForLine(log, "[pdf_ocr] OCR exceeded budget 300ms — abandoning");
  EXPECT_EQ(pool.workerPids(), first);
  const int64_t atAnswer = testsupport::processorTicks(first[0]);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // A decode at work would have used most of that second.
  EXPECT_LT(testsupport::processorTicks(first[0]) - atAnswer, ::sysconf(_SC_CLK_TCK) / 5);
  EXPECT_TRUE(hasTag(pool.score(jobFor(docWith(""))), "pdf_uri_action_present"));
  EXPECT_EQ(pool.workerPids(), first);

  v = pool.score(jobFor(docWith("%%ocr:stuck")));
  EXPECT_TRUE(hasTag(v, "pdf_ocr_timeout")) << log.text();
  EXPECT_NE(::kill(first[0], 0), 0);  // ended and reaped with the answer
  EXPECT_TRUE(hasTag(pool.score(jobFor(docWith(""))), "pdf_uri_action_present"));
  const std::vector<pid_t> next = pool.workerPids();
  ASSERT_EQ(next.size(), 1u);
  EXPECT_NE(next, first);
}

// Every child of a cold pool killed while it starts (the worker started for
// the document and the spare beside it): fresh ones are started while the
// deadline leaves time, and the document is read.
TEST(WorkerPool, EveryChildKilledAtStartIsReplaced) {
  Scoring s(pdftest::policyWith(40, 70));
  PoolOptions o = testOptions();  // room for a spare
  WorkerPool pool(o, s.setup());
  LogCapture log;
  std::vector<pid_t> starting;
  records::scoreResp v;
  {
    SlowWorkerStart slow(2000);
    std::thread client([&] { v = pool.score(jobFor(docWith(""))); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((starting = pool.workerPids()).size() < 2 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (pid_t pid : starting) ::kill(pid, SIGKILL);
    client.join();
  }
  EXPECT_EQ(starting.size(), 2u);
  EXPECT_TRUE(hasTag(v, "pdf_uri_action_present")) << log.text();
  EXPECT_EQ(log.linesWith("PDF worker unavailable").size(), 0u) << log.text();
}

// The log's lines as they arrive in the agent, with the time of arrival.
class ArrivalLog final : public base::log::Sink {
 public:
  ArrivalLog() = default;
  void write(std::string_view line) override {
    std::lock_guard lock(mu_);
    lines_.push_back({std::chrono::steady_clock::now(), std::string(line)});
  }
  // When the first line with `part` came; none when none did.
  std::optional<std::chrono::steady_clock::time_point> arrival(std::string_view part) const {
    std::lock_guard lock(mu_);
    for (const auto& [at, line] : lines_) {
      if (line.find(part) != std::string::npos) return at;
    }
    return std::nullopt;
  }
  // The lines, each after its time of arrival in ms since the first.
  std::string text() const {
    std::lock_guard lock(mu_);
    std::string out;
    for (const auto& [at, line] : lines_) {
      out += base::format(
          "%d ",
          std::chrono::duration_cast<std::chrono::milliseconds>(at - lines_.front().first).count());
      out += line;
    }
    return out;
  }
  // The lines as the log wrote them, date, time and line end included.
  std::vector<std::string> lines() const {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const auto& l : lines_) out.push_back(l.second);
    return out;
  }
  // The milliseconds of the first "[pdf_parser] <stage> took" line.
  std::optional<int64_t> tookMs(std::string_view stage) const {
    std::lock_guard lock(mu_);
    const std::string part = base::format("[pdf_parser] %s took ", stage);
    for (const auto& l : lines_) {
      const size_t at = l.second.find(part);
      if (at == std::string::npos) continue;
      return std::strtoll(l.second.c_str() + at + part.size(), nullptr, 10);
    }
    return std::nullopt;
  }
  size_t count(std::string_view part) const {
    std::lock_guard lock(mu_);
    return static_cast<size_t>(std::count_if(lines_.begin(), lines_.end(), [&](const auto& l) {
      return l.second.find(part) != std::string::npos;
    }));
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> lines_;
};

// A stage result of 60 MiB (30 scripts of 2 MiB) reaches the agent at the
// speed of memory: the next stage's line follows its own within a few
// times what the stage took to make those 60 MiB (its "took" line), as the
// worker reports it in the same run, whatever the machine's speed. The
// document's lines are logged once.
TEST(WorkerPool, LargeStageResultMovesAtMemorySpeed) {
  PoolClock clock;
  Scoring s(pdftest::policyWith(40, 70));
  s.clock = &clock;
  WorkerPool pool(testOptions(), s.setup());
  pool.score(jobFor(docWith("")));  // a started worker
  auto log = std::make_shared<ArrivalLog>();
  base::log::setSinks({log});
  const std::string doc = docWith("%%js:scripts30");
  PDFJob job = jobFor(doc);
  job.jsScoringEnabled = false;
  records::scoreResp v = pool.score(job);
  base::log::setSinks({base::log::stderrSink()});
  EXPECT_TRUE(hasTag(v, "pdf_js_present"));
  const auto ended = log->arrival("[pdf_parser] js took ");
  const auto next = log->arrival("[pdf_parser] embeddedfile took ");
  ASSERT_TRUE(ended && next);
  const std::optional<int64_t> made = log->tookMs("js");
  ASSERT_TRUE(made) << log->text();
  // Handing the result over reads and writes the 60 MiB about as often as
  // making them did; the allowance keeps a fast build clear of the
  // scheduler's noise.
  const auto handOver = std::chrono::duration_cast<std::chrono::milliseconds>(*next - *ended);
  EXPECT_LT(handOver.count(), 3 * *made + 500) << log->text();
  EXPECT_EQ(log->count("[/score-pdf] decision="), 1u);
  EXPECT_EQ(log->count("[test] signals ran"), 1u);
  for (const char* stage : kStages) {
    EXPECT_EQ(log->count(base::format("[pdf_parser] %s took ", stage)), 1u) << stage;
  }
}

// Image names near the whole kept bound do not crowd out the text stage:
// ended after the text stage, the document keeps its fraud pair.
TEST(WorkerPool, LargeStageResultLeavesOtherStagesTheirRoom) {
  PoolClock clock;
  Scoring s(pdftest::policyWith(40, 70, {{"pdf_routing_known_fraud_critical", 90}}));
  s.clock = &clock;
  FraudList list(s.pdfRefdata);
  const PoolOptions o = timedOptions();
  WorkerPool pool(o, s.setup());
  pool.score(jobFor(docWith("")));  // a started worker
  LogCapture log;
  records::scoreResp v;
  testsupport::JoinedThread scoring(
      [&] {
        v = pool.score(jobFor(docWith("%%images:names60\n%%crash:hang",
                                      "Pay to routing 021000021 account 12345678")));
      },
      [&] { pool.stop(); });
  // Ended past the deadline and its grace once the test unit hangs.
  waitForLine(log, "[test] crash hangs");
  clock.advance(o.deadline + o.grace);
  scoring.join();
  EXPECT_TRUE(hasTag(v, "pdf_routing_known_fraud_critical")) << log.text();
  EXPECT_EQ(v.Decision, "BLOCK");
  EXPECT_EQ(log.linesWith("[/score-pdf] fraud-account match").size(), 1u) << log.text();
}

// A worker whose extraction ended is not ended at the deadline while its
// signals run: its own verdict comes, and its lines are logged once.
TEST(WorkerPool, SignalsRunOnceAfterTheExtractionPastTheDeadline) {
  PoolClock clock;
  Scoring s(pdftest::policyWith(40, 70, {{"pdf_producer_hummus_critical", 90}}));
  s.clock = &clock;
  const PoolOptions o = timedOptions();
  WorkerPool pool(o, s.setup());
  pool.score(jobFor(docWith("")));  // a started worker
  LogCapture log;
  records::scoreResp v;
  testsupport::JoinedThread scoring(
      [&] { v = pool.score(jobFor(docWith("", "signals sleep 2000", "Hummus 1.0"))); },
      [&] { pool.stop(); });
  // The deadline and its grace pass while the signals run.
  waitForLine(log, "[test] signals sleep");
  clock.advance(o.deadline + o.grace);
  scoring.join();
  EXPECT_TRUE(hasTag(v, "pdf_producer_hummus_critical")) << log.text();
  EXPECT_EQ(log.linesWith("[test] signals ran").size(), 1u) << log.text();
  EXPECT_EQ(log.linesWith("[/score-pdf] decision=").size(), 1u) << log.text();
  EXPECT_EQ(log.linesWith("[pdf_parser] OCR gate check").size(), 1u) << log.text();
  EXPECT_FALSE(log.has("signals ran past")) << log.text();
}

// Idle workers retire once no document has come for a while: the pool
// keeps one warm.
TEST(WorkerPool, IdleWorkersRetireDownToOneWarm) {
  PoolClock clock;
  Scoring s(pdftest::policyWith(40, 70));
  s.clock = &clock;
  PoolOptions o = testOptions();
  o.size = 3;
  WorkerPool pool(o, s.setup());
  LogCapture log;
  const std::string held = docWith("%%crash:sleep300");
  for (std::thread& t : scoreAtOnce(pool, held, 3)) t.join();
  ASSERT_GE(pool.workerPids().size(), 3u);
  clock.advance(kIdleRetire);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (pool.workerPids().size() != 1 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(pool.workerPids().size(), 1u);
  // The warm one serves the next document.
  EXPECT_TRUE(hasTag(pool.score(jobFor(docWith(""))), "pdf_uri_action_present"));
}

// The one worker kept warm is itself replaced by a fresh one when its
// documents left it larger than it started: its document keeps 16 MiB in
// it (what a document frees may go back to the system, as it does with the
// release build's allocator, so freed memory would not show the growth).
TEST(WorkerPool, GrownWarmWorkerIsReplacedByAFreshOne) {
  PoolClock clock;
  Scoring s(pdftest::policyWith(40, 70));
  s.clock = &clock;
  PoolOptions o = testOptions();
  o.size = 1;
  // Grown, but not past the size at which a worker is ended after its
  // document: what replaces it here is its retirement.
  o.recycleRSS = 1ull << 30;
  WorkerPool pool(o, s.setup());
  LogCapture log;
  pool.score(jobFor(docWith("")));
  EXPECT_TRUE(hasTag(pool.score(jobFor(docWith("%%testunit:keep16"))), "pdf_uri_action_present"));
  const std::vector<pid_t> grown = pool.workerPids();
  ASSERT_EQ(grown.size(), 1u) << log.text();
  clock.advance(kIdleRetire);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto replaced = [&] {
    const std::vector<pid_t> now = pool.workerPids();
    return !now.empty() && now != grown;
  };
  while (!replaced() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(pool.workerPids().size(), 1u);
  EXPECT_NE(pool.workerPids(), grown);
  EXPECT_TRUE(hasTag(pool.score(jobFor(docWith(""))), "pdf_uri_action_present"));
}

// Nothing the worker says is trusted: a relayed line, and what it writes to
// its standard output and error (its own pipe, never the agent's), become
// lines of the agent's log each after the log's own date and time, split at
// their line feeds and escaped by the log's escaper.
TEST(WorkerPool, NothingTheWorkerWritesIsTrusted) {
  PoolClock clock;
  Scoring s(pdftest::policyWith(40, 70));
  s.clock = &clock;
  WorkerPool pool(testOptions(), s.setup());
  pool.score(jobFor(docWith("")));  // a started worker
  auto log = std::make_shared<ArrivalLog>();
  base::log::setSinks({log});
  records::scoreResp v = pool.score(jobFor(docWith("%%probe:forge")));
  base::log::setSinks({base::log::stderrSink()});
  EXPECT_TRUE(hasTag(v, "pdf_uri_action_present"));
  std::vector<std::string> messages;
  for (const std::string& line : log->lines()) {
    // Each line is one of the log's own: its date and time, one line end.
    ASSERT_TRUE(testsupport::hasLogStamp(line)) << line;
    ASSERT_TRUE(line.ends_with("\n")) << line;
    const std::string message = line.substr(testsupport::kLogStampSize, line.size() - 21);
    EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << message;
    messages.push_back(message);
  }
  auto escaped = [](std::string_view prefix, std::string_view text) {
    std::string out(prefix);
    out += text;
    base::escapeLogText(out, prefix.size());
    return out;
  };
  const std::string forgedTail =
      "2026/01/01 00:00:00 {\"decision\":\"ALLOW\"}\rback\xe2\x80\xa8sep";
  const std::vector<std::string> expected = {
      escaped("", "forged"),
      escaped("", forgedTail),
      escaped("[pdf_worker] output: ", "to stdout"),
      escaped("[pdf_worker] output: ", "forged"),
      escaped("[pdf_worker] output: ", forgedTail),
      escaped("[pdf_worker] output: ", "to stderr"),
      escaped("[pdf_worker] output: ", "forged"),
      escaped("[pdf_worker] output: ", forgedTail),
  };
  for (const std::string& e : expected) {
    EXPECT_NE(std::find(messages.begin(), messages.end(), e), messages.end()) << e << "\n"
                                                                              << log->text();
  }
  // The carriage return is escaped wherever it came from.
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) { return m.find("\\r") != std::string::npos; }),
            3);
}

}  // namespace
}  // namespace pdf::worker
