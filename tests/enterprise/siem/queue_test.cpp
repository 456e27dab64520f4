/*
 * Tests the on-disk SIEM retry queue: enqueue writes each event as an owner-only file named by the
 * clock in nanoseconds, and flush sends the files oldest first, stopping at the first failure. At
 * the cap of kQueueCapacity, each enqueue drops the oldest file; files more than 24 hours old are
 * dropped unsent; anything that is not a plain, singly linked file of the agent's own is left in
 * place with one warning. startFlusher runs passes on a wait that doubles from 30 s to 5 min and
 * resets on success, and init removes unfinished temporary writes. A file refused twice with 400,
 * 403 or 422 is moved to a rejected folder beside the queue.
 */
#include "enterprise/siem/queue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <stop_token>
#include <thread>

#include "base/errno_text.h"
#include "base/files.h"
#include "base/format.h"
#include "base/json/read.h"
#include "enterprise/siem/siem_test_util.h"

namespace enterprise {
namespace {

using siemtest::kStart;
using siemtest::SIEMTest;

// Nanoseconds in one second, for turning whole seconds into base::Duration counts.
constexpr int64_t kSec = 1'000'000'000;

class SIEMQueueTest : public SIEMTest {
 protected:
  // Every test starts after a successful init, with a webhook configured.
  void SetUp() override {
    SIEMTest::SetUp();
    ASSERT_TRUE(siemQueue_.init().ok());
    cx_.siem.set(hookConfig());
  }
  // Sorted names of everything in the queue folder, entries or not, so tests can compare against
  // fixed lists.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(queue()))
      out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  // A queue file named by `n` nanoseconds, modified `ageSeconds` before the
  // clock's present time.
  std::string put(int64_t n, const std::string& body, int64_t ageSeconds = 0) {
    std::string name = base::format("%d.json", n);
    std::string path = queue() + "/" + name;
    EXPECT_TRUE(base::writeFileOwnerOnly(path, body).ok());
    // The file's mtime is set to now minus ageSeconds; the expiry test shows the age is read from
    // the mtime, not from the name.
    int64_t t = clock_.now().unixNano() - ageSeconds * kSec;
    // utimensat takes seconds and nanoseconds apart, so t is split by kSec; access and
    // modification times get the same value.
    timespec ts[2] = {{t / kSec, t % kSec}, {t / kSec, t % kSec}};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), ts, 0), 0);
    return name;
  }
  std::vector<std::string> sentBodies() const {
    std::vector<std::string> out;
    for (const auto& r : server_.requests()) out.push_back(r.body);
    return out;
  }
};

TEST_F(SIEMQueueTest, FolderIsOwnerOnly) { EXPECT_EQ(enttest::fileMode(queue()), 0700u); }

// A name is the clock's nanosecond reading, and a name already taken moves up by one: the second
// write at the same reading ends in 790, and after 5 ns the third ends in 794.
TEST_F(SIEMQueueTest, EnqueueWritesOneOwnerOnlyFileNamedByTheClock) {
  ASSERT_TRUE(siemQueue_.enqueue(R"({"a":1})").ok());
  ASSERT_TRUE(siemQueue_.enqueue(R"({"a":2})").ok());  // same clock reading
  clock_.advance(base::Duration(5));
  ASSERT_TRUE(siemQueue_.enqueue(R"({"a":3})").ok());
  const std::vector<std::string> want = {"1765800000123456789.json", "1765800000123456790.json",
                                         "1765800000123456794.json"};
  ASSERT_EQ(names(), want);
  EXPECT_EQ(enttest::contents(queue() + "/" + want[1]), R"({"a":2})");
  EXPECT_EQ(enttest::fileMode(queue() + "/" + want[0]), 0600u);
  EXPECT_TRUE(log_.has("[siem][queue] event queued: 1765800000123456789.json"));
}

// A file already at the reading's name pushes the write one nanosecond on, so both files exist.
TEST_F(SIEMQueueTest, NamesSkipFilesAlreadyThere) {
  put(kStart.unixNano() + 1'000'000, "old");
  clock_.advance(base::Duration(1'000'000));
  ASSERT_TRUE(siemQueue_.enqueue("new").ok());
  EXPECT_EQ(names().back(), base::format("%d.json", kStart.unixNano() + 1'000'001));
}

TEST_F(SIEMQueueTest, MissingFolder) {
  std::filesystem::remove_all(queue());
  auto r = siemQueue_.enqueue("{}");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(),
            "cannot read queue dir: open " + queue() + ": no such file or directory");
}

// 499 event files plus a directory named like one make 500 items, the cap; the directory is not
// dropped, so the oldest file goes and the new one comes in, still 500 names. Adding 100 older
// files raises the count to 600, and one enqueue then drops only one, the oldest, rather than
// trimming back to the cap.
TEST_F(SIEMQueueTest, CapacityDropsTheOldestFirst) {
  for (int i = 0; i < 499; ++i) put(kStart.unixNano() - 1000 + i, "e");
  ASSERT_EQ(::mkdir((queue() + "/sub.json").c_str(), 0700), 0);  // counts, but is no entry
  ASSERT_TRUE(siemQueue_.enqueue("new").ok());
  auto n = names();
  EXPECT_EQ(n.size(), 500u);
  EXPECT_EQ(n.front(), base::format("%d.json", kStart.unixNano() - 999));
  EXPECT_TRUE(log_.has("[siem][queue] queue full (500 events), dropping oldest"));
  EXPECT_TRUE(log_.has(
      base::format("[siem][queue] dropping oldest event: %d.json", kStart.unixNano() - 1000)));

  for (int i = 0; i < 100; ++i) put(kStart.unixNano() - 5000 + i, "e");
  ASSERT_TRUE(siemQueue_.enqueue("newer").ok());
  EXPECT_EQ(names().size(), 600u);  // one dropped, one written
}

// Writers that post at once, while the flusher takes files away: the folder
// never holds more than the cap, and a drop is counted (logged) only by the
// writer that removed the file.
TEST_F(SIEMQueueTest, ConcurrentWritersAtTheCap) {
  // 495 files leave room for five writes before drops start; 30 threads then make 180 writes while
  // the remover takes away 20 files.
  constexpr int kPrefilled = 495;
  constexpr int kWriters = 30;
  constexpr int kEach = 6;
  constexpr int kTakenAway = 20;
  for (int i = 0; i < kPrefilled; ++i) put(kStart.unixNano() - 100'000 + i, "e");

  std::atomic<bool> done{false};
  std::atomic<size_t> most{0};
  std::atomic<int> failures{0};
  std::atomic<int> takenAway{0};
  // Counts every name in the folder, temporary files included, over and over, to record the
  // highest count seen while the writers run.
  std::thread watcher([&] {
    while (!done.load()) {
      size_t n = 0;
      std::error_code ec;
      for (auto it = std::filesystem::directory_iterator(queue(), ec);
           !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        ++n;
      }
      if (n > most.load()) most.store(n);
    }
  });
  // Stands in for the flusher: removes the oldest file now and then.
  std::thread remover([&] {
    while (takenAway.load() < kTakenAway && !done.load()) {
      auto n = names();
      if (!n.empty() && std::filesystem::remove(queue() + "/" + n.front())) ++takenAway;
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        if (!siemQueue_.enqueue("{}").ok()) ++failures;
      }
    });
  }
  for (auto& t : writers) t.join();
  done.store(true);
  remover.join();
  watcher.join();

  EXPECT_EQ(failures.load(), 0);
  EXPECT_LE(most.load(), kQueueCapacity);
  const size_t left = names().size();
  EXPECT_LE(left, kQueueCapacity);
  const size_t drops = log_.linesWith("[siem][queue] dropping oldest event: ").size();
  // Every file is accounted for: prefilled plus written, minus the logged drops and the files
  // taken away, must equal what is left, so no drop went unlogged and none was logged twice.
  EXPECT_EQ(static_cast<size_t>(kPrefilled + kWriters * kEach) - drops - takenAway.load(), left);
}

// Five hundred names that are not entries leave nothing to drop, so the event is written anyway,
// 501 names in all.
TEST_F(SIEMQueueTest, FullFolderWithoutEntriesStillTakesTheEvent) {
  for (int i = 0; i < 500; ++i)
    ASSERT_TRUE(base::writeFileOwnerOnly(queue() + "/x" + std::to_string(i), "").ok());
  ASSERT_TRUE(siemQueue_.enqueue("new").ok());
  EXPECT_EQ(names().size(), 501u);
}

TEST_F(SIEMQueueTest, WriteThatFailsHalfWayLeavesNoFileBehind) {
  // The file size limit makes the write stop part way with EFBIG.
  std::string body(64 * 1024, 'x');
  // Ignoring SIGXFSZ makes the write past the limit fail with EFBIG instead of the signal ending
  // the process; the limit and the handler are restored before any assertion can return early.
  auto old = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = siemQueue_.enqueue(body);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  std::signal(SIGXFSZ, old);

  ASSERT_FALSE(r.ok());
  // The first 33 characters are the fixed prefix; the rest carries a path and the system's text.
  EXPECT_EQ(r.error().message().substr(0, 33), "failed to write queue file: write");
  EXPECT_NE(r.error().message().find(": file too large"), std::string::npos) << r.error().message();
  // The failed write leaves no temporary file either, and a flush afterwards finds nothing to
  // send.
  EXPECT_TRUE(names().empty());  // neither a final name nor the temporary one
  EXPECT_EQ(siemQueue_.flush({}).sent, 0);
}

// The first file is already an array and goes as is; the second is wrapped. After the 400 the pass
// stops, and failed counts the refused file plus the one never tried, 2, while the log tells how
// many remain behind the failed one.
TEST_F(SIEMQueueTest, FlushSendsOldestFirstAndStopsAtTheFirstFailure) {
  auto a = put(kStart.unixNano() - 3, R"([{"n":1}])");
  auto b = put(kStart.unixNano() - 2, R"({"n":2})");
  put(kStart.unixNano() - 1, R"({"n":3})");
  server_.script(200, "");
  server_.script(400, "rejected");
  flushCounts c = siemQueue_.flush({});
  EXPECT_EQ(c.sent, 1);
  EXPECT_EQ(c.failed, 2);
  EXPECT_EQ(sentBodies(), (std::vector<std::string>{R"([{"n":1}])", R"([{"n":2}])"}));
  EXPECT_EQ(names().size(), 2u);
  EXPECT_EQ(names().front(), b);
  EXPECT_TRUE(log_.has("[siem][queue] retry failed for " + b +
                       ": SIEM returned 400: rejected (stopping flush, 1 remaining)"));

  // With the server answering 200 again, the next pass sends both remaining files and empties the
  // queue.
  server_.answer(200, "");
  c = siemQueue_.flush({});
  EXPECT_EQ(c.sent, 2);
  EXPECT_EQ(c.failed, 0);
  EXPECT_TRUE(names().empty());
  (void)a;
}

// A stop during a pass: the send under way ends at once, the pass ends
// there without a line, and every file stays queued.
TEST_F(SIEMQueueTest, AStopEndsThePassAndKeepsTheFiles) {
  // The server holds the first send, so exactly one request is under way when the stop comes;
  // failed then counts all three, the two never tried included.
  for (int i = 0; i < 3; ++i) put(kStart.unixNano() + i, "{}");
  server_.hold("/hook");
  std::stop_source stop;
  flushCounts c;
  std::thread pass([&] { c = siemQueue_.flush(stop.get_token()); });
  const bool sent = siemtest::waitUntil([&] { return server_.countOf("/hook") == 1; });
  stop.request_stop();
  pass.join();
  server_.release();
  ASSERT_TRUE(sent);
  EXPECT_EQ(c.sent, 0);
  EXPECT_EQ(c.failed, 3);
  EXPECT_EQ(server_.countOf("/hook"), 1u);
  EXPECT_EQ(names().size(), 3u);
  EXPECT_TRUE(log_.linesWith("[siem][queue] retry failed").empty());
}

// The enterprise side's background stop reaches a running flusher: it ends
// at once, in the middle of a send to a webhook that does not answer.
TEST_F(SIEMQueueTest, TheBackgroundStopEndsTheFlusher) {
  put(kStart.unixNano(), "{}");
  server_.hold("/hook");
  // The flusher gets its own clock and a 1 ms base interval, so it reaches its first send without
  // the test advancing any clock, and is stopped while that send is still held.
  testsupport::ManualClock fast{testsupport::ManualClock::Sleep::Returns, kStart, 0};
  platform::Env fastEnv = env_;
  fastEnv.clock = &fast;
  Options o = options();
  o.retryBaseInterval = base::Duration(1'000'000);
  Context fastCx(fastEnv, o, pol_);
  fastCx.siem.set(getSIEMConfig(cx_));
  SIEMQueue fastQueue(fastCx);
  fastQueue.startFlusher();
  const bool sent = siemtest::waitUntil([&] { return server_.countOf("/hook") >= 1; });
  fastCx.stops.requestBackgroundStop();
  fastQueue.stopFlusher();
  server_.release();
  ASSERT_TRUE(sent);
  EXPECT_EQ(names().size(), 1u);
}

TEST_F(SIEMQueueTest, ExpiryAtTwentyFourHours) {
  // A file exactly 24 hours old is still sent, one a second older is dropped unsent; "young" is
  // not JSON, yet it goes out wrapped as [young].
  auto young = put(kStart.unixNano() - 2, "young", 24 * 3600);
  auto old = put(kStart.unixNano() - 1, "old", 24 * 3600 + 1);
  flushCounts c = siemQueue_.flush({});
  EXPECT_EQ(c.sent, 1);
  EXPECT_EQ(sentBodies(), std::vector<std::string>{"[young]"});
  EXPECT_TRUE(names().empty());
  EXPECT_TRUE(log_.has("[siem][queue] dropping expired event: " + old + " (age=24h0m1s)"));
  (void)young;
}

// Only regular files with the lower-case .json suffix are entries: a .txt file, a .json.tmp file,
// an upper-case .JSON file and a symbolic link named .json all stay untouched, and just the one
// real file is sent.
TEST_F(SIEMQueueTest, OnlyRegularJsonFilesAreEntries) {
  put(kStart.unixNano(), "e");
  ASSERT_TRUE(base::writeFileOwnerOnly(queue() + "/note.txt", "x").ok());
  ASSERT_TRUE(base::writeFileOwnerOnly(queue() + "/1.json.tmp", "x").ok());
  ASSERT_TRUE(base::writeFileOwnerOnly(queue() + "/2.JSON", "x").ok());
  ASSERT_EQ(::symlink((queue() + "/note.txt").c_str(), (queue() + "/3.json").c_str()), 0);
  EXPECT_EQ(siemQueue_.flush({}).sent, 1);
  EXPECT_EQ(names(), (std::vector<std::string>{"1.json.tmp", "2.JSON", "3.json", "note.txt"}));
}

// What is not a plain file of the agent's own, whatever its name, is left
// where it is, never read nor sent, and logged once; the files around it
// go out.
TEST_F(SIEMQueueTest, EntriesThatAreNotPlainFilesOfOurOwnAreLeftInPlace) {
  const std::string outside = dir_.path() + "/outside.json";
  ASSERT_TRUE(base::writeFileOwnerOnly(outside, R"({"secret":"from outside"})").ok());
  const int64_t n = kStart.unixNano();
  put(n - 9, R"({"n":1})");
  const std::string at = queue() + "/";
  ASSERT_EQ(::symlink(outside.c_str(), (at + base::format("%d.json", n - 8)).c_str()), 0);
  ASSERT_EQ(::mkfifo((at + base::format("%d.json", n - 7)).c_str(), 0600), 0);
  ASSERT_EQ(::link(outside.c_str(), (at + base::format("%d.json", n - 6)).c_str()), 0);
  ASSERT_EQ(::mkdir((at + base::format("%d.json", n - 5)).c_str(), 0700), 0);
  // Only root can give a file to another owner with chown, so that case exists only when the test
  // runs as root.
  if (::geteuid() == 0) {
    const std::string theirs = put(n - 4, R"({"theirs":1})");
    ASSERT_EQ(::chown((at + theirs).c_str(), 65534, 65534), 0);
  }
  put(n - 3, R"({"n":2})");
  const auto before = names();

  // The first pass sends the two real files and the second sends nothing; neither pass counts the
  // left entries as failed.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    flushCounts c = siemQueue_.flush({});
    EXPECT_EQ(c.sent, pass == 0 ? 2 : 0);
    EXPECT_EQ(c.failed, 0);
  }
  EXPECT_EQ(sentBodies(), (std::vector<std::string>{R"([{"n":1}])", R"([{"n":2}])"}));
  auto left = before;
  std::erase(left, base::format("%d.json", n - 9));
  std::erase(left, base::format("%d.json", n - 3));
  EXPECT_EQ(names(), left);
  EXPECT_EQ(enttest::contents(outside), R"({"secret":"from outside"})");
  const auto ignored = log_.linesWith("[siem][queue] WARNING: ignoring ");
  ASSERT_EQ(ignored.size(), left.size());  // once each, over two passes
  // Causes follow the sorted names, oldest first: the link, the pipe, the second name of the
  // outside file, the directory and, when run as root, the file owned by another user; the loop
  // checks only as many as were logged.
  const std::string causes[] = {": a symbolic link", ": not a regular file", ": 2 links",
                                ": not a regular file", ": owned by another user"};
  for (size_t i = 0; i < ignored.size(); ++i) {
    EXPECT_EQ(ignored[i], "[siem][queue] WARNING: ignoring " + left[i] +
                              ", left in place and never sent: open " + at + left[i] + causes[i]);
  }
}

// Files swapped for a link out of the folder, a pipe and a second name of
// a file outside it while the pass sends an earlier one: none is read, the
// pass does not wait on the pipe, and the later file goes out.
TEST_F(SIEMQueueTest, FilesSwappedDuringAPassAreNeitherReadNorSent) {
  const std::string outside = dir_.path() + "/outside.json";
  ASSERT_TRUE(base::writeFileOwnerOnly(outside, R"({"secret":"from outside"})").ok());
  std::vector<std::string> files;
  for (int i = 0; i < 5; ++i)
    files.push_back(put(kStart.unixNano() - 10 + i, "{\"n\":" + std::to_string(i) + "}"));
  // Holding the first send keeps the pass on files[0] while files 1 to 3 are removed and replaced
  // by a symbolic link, a pipe and a hard link to the outside file.
  server_.hold("/hook");
  flushCounts c;
  std::thread pass([&] { c = siemQueue_.flush({}); });
  const bool first = siemtest::waitUntil([&] { return server_.countOf("/hook") == 1; });
  const std::string at = queue() + "/";
  for (int i : {1, 2, 3}) std::filesystem::remove(at + files[i]);
  const bool swapped = ::symlink(outside.c_str(), (at + files[1]).c_str()) == 0 &&
                       ::mkfifo((at + files[2]).c_str(), 0600) == 0 &&
                       ::link(outside.c_str(), (at + files[3]).c_str()) == 0;
  server_.release();
  pass.join();
  ASSERT_TRUE(first);
  ASSERT_TRUE(swapped);
  // Only files 0 and 4 are sent, none of the swapped ones counts as failed, and the three swapped
  // names remain with one warning each.
  EXPECT_EQ(c.sent, 2);
  EXPECT_EQ(c.failed, 0);
  EXPECT_EQ(sentBodies(), (std::vector<std::string>{R"([{"n":0}])", R"([{"n":4}])"}));
  EXPECT_EQ(names(), (std::vector<std::string>{files[1], files[2], files[3]}));
  EXPECT_EQ(log_.linesWith("[siem][queue] WARNING: ignoring ").size(), 3u);
}

// After each failed pass the wait doubles, 30, 60, 120, 240 s, then stays at 300; one second short
// of a wait no request is made, and the full wait runs the pass. Each log line names the interval
// for the next wait.
TEST_F(SIEMQueueTest, BackOffDoublesToFiveMinutesAndResets) {
  put(kStart.unixNano(), R"({"n":1})");
  server_.answer(503, "down");
  siemQueue_.startFlusher();
  EXPECT_TRUE(log_.has(
      "[siem][queue] retry flusher started (base=30s, max=5m0s, maxAge=24h0m0s, capacity=500)"));
  const int64_t waits[] = {30, 60, 120, 240, 300, 300};
  const char* after[] = {"1m0s", "2m0s", "4m0s", "5m0s", "5m0s", "5m0s"};
  for (size_t i = 0; i < std::size(waits); ++i) {
    // Waiting for the flusher to sleep first keeps the advance from landing before its sleep has
    // begun.
    ASSERT_TRUE(clock_.waitForSleepers(1));
    EXPECT_EQ(siemQueue_.retryInterval().count(), waits[i] * kSec);
    clock_.advance(base::Duration((waits[i] - 1) * kSec));
    EXPECT_EQ(server_.count(), i);  // not yet
    clock_.advance(base::Duration(kSec));
    ASSERT_TRUE(siemQueue_.waitForFlushPasses(i + 1, base::Duration(10 * kSec)));
    EXPECT_TRUE(
        log_.has(std::string("[siem][queue] all 1 retries failed, backing off to ") + after[i]));
  }
  // A success resets the interval to 30 s and empties the queue.
  server_.answer(200, "");
  ASSERT_TRUE(clock_.waitForSleepers(1));
  clock_.advance(base::Duration(300 * kSec));
  ASSERT_TRUE(siemQueue_.waitForFlushPasses(7, base::Duration(10 * kSec)));
  EXPECT_EQ(siemQueue_.retryInterval().count(), 30 * kSec);
  EXPECT_TRUE(log_.has("[siem][queue] flushed 1 events successfully"));
  EXPECT_TRUE(names().empty());

  // An empty pass changes nothing and logs nothing.
  log_.clear();
  ASSERT_TRUE(clock_.waitForSleepers(1));
  clock_.advance(base::Duration(30 * kSec));
  ASSERT_TRUE(siemQueue_.waitForFlushPasses(8, base::Duration(10 * kSec)));
  EXPECT_EQ(siemQueue_.retryInterval().count(), 30 * kSec);
  EXPECT_TRUE(log_.lines().empty());
  // A second stopFlusher must be harmless.
  siemQueue_.stopFlusher();
  siemQueue_.stopFlusher();
}

// A pass with one file sent and two failing leaves the interval at 30 s instead of doubling it.
TEST_F(SIEMQueueTest, PartialPassResetsTheWait) {
  put(kStart.unixNano() - 3, "1");
  put(kStart.unixNano() - 2, "2");
  put(kStart.unixNano() - 1, "3");
  server_.script(200, "");
  server_.script(500, "x");
  siemQueue_.startFlusher();
  ASSERT_TRUE(clock_.waitForSleepers(1));
  clock_.advance(base::Duration(30 * kSec));
  ASSERT_TRUE(siemQueue_.waitForFlushPasses(1, base::Duration(10 * kSec)));
  EXPECT_EQ(siemQueue_.retryInterval().count(), 30 * kSec);
  EXPECT_TRUE(log_.has("[siem][queue] flushed 1 events, 2 still failing"));
}

// A SIEM that checks what it receives: a body that is not JSON is refused
// with 400, the others are taken and kept.
class ValidatingSIEM {
 public:
  // The handler runs on the server's threads while the test reads taken() and refused(), so both
  // fields are guarded by mu_.
  ValidatingSIEM() : router_(std::make_shared<net::Router>()) {
    router_->handle("/hook", [this](net::Request& r, net::Response& w) {
      auto body = r.readBody();
      std::lock_guard l(mu_);
      // A missing body or one that does not parse is answered with 400 and "invalid JSON" and only
      // counted, never kept.
      if (!body || !base::json::parse(*body)) {
        ++refused_;
        w.setStatus(400);
        w.write("invalid JSON");
        return;
      }
      taken_.push_back(*body);
    });
    net::ServerOptions opt;
    opt.address = "127.0.0.1:0";
    server_ = std::make_unique<net::Server>(router_, opt);
    EXPECT_TRUE(server_->start().ok());
  }
  // Shuts the server down, with a five-second limit, when the fake SIEM goes out of scope.
  ~ValidatingSIEM() { (void)server_->shutdown(base::Duration(5'000'000'000)); }
  std::string hook() const { return "http://" + server_->boundAddress() + "/hook"; }
  std::vector<std::string> taken() const {
    std::lock_guard l(mu_);
    return taken_;
  }
  int refused() const {
    std::lock_guard l(mu_);
    return refused_;
  }

 private:
  std::shared_ptr<net::Router> router_;
  std::unique_ptr<net::Server> server_;
  mutable std::mutex mu_;
  std::vector<std::string> taken_;
  int refused_ = 0;
};

TEST_F(SIEMQueueTest, FileRefusedOnTwoPassesIsMovedAsideAndDeliveryGoesOn) {
  ValidatingSIEM siem;
  SIEMConfig c;
  c.WebhookURL = siem.hook();
  cx_.siem.set(c);
  put(kStart.unixNano() - 3, R"({"n":1})");
  // This body does not parse as JSON, so the validating server refuses it every time.
  const std::string damaged = put(kStart.unixNano() - 2, "{\"n\":2,\"pad\":\"\x01\xff");
  put(kStart.unixNano() - 1, R"({"n":3})");

  // The first refusal stops the pass, as any failure does.
  flushCounts first = siemQueue_.flush({});
  // The first pass sends n=1, is refused on the damaged file and stops, so failed counts that file
  // and the unsent n=3.
  EXPECT_EQ(first.sent, 1);
  EXPECT_EQ(first.failed, 2);
  EXPECT_EQ(names().size(), 2u);

  // Refused again: moved beside the queue, and the next file goes out.
  flushCounts second = siemQueue_.flush({});
  // The second refusal moves the file instead of counting it as failed, so the pass goes on to
  // n=3; the server saw two refusals in all.
  EXPECT_EQ(second.sent, 1);
  EXPECT_EQ(second.failed, 0);
  EXPECT_TRUE(names().empty());
  EXPECT_EQ(siem.taken(), (std::vector<std::string>{R"([{"n":1}])", R"([{"n":3}])"}));
  EXPECT_EQ(siem.refused(), 2);
  const std::string moved = dir_.path() + "/rejected/" + damaged;
  EXPECT_EQ(enttest::contents(moved), "{\"n\":2,\"pad\":\"\x01\xff");
  EXPECT_EQ(enttest::fileMode(dir_.path() + "/rejected"), 0700u);
  EXPECT_TRUE(log_.has("[siem][queue] SIEM refused " + damaged +
                       " twice (SIEM returned 400: invalid JSON); moved it to " + moved));

  // Kept, never replaced: a second file of that name is numbered.
  put(kStart.unixNano() - 2, "still not JSON");
  // Two passes are needed, since a single refusal moves nothing.
  siemQueue_.flush({});
  siemQueue_.flush({});
  EXPECT_EQ(enttest::contents(moved), "{\"n\":2,\"pad\":\"\x01\xff");
  EXPECT_EQ(enttest::contents(moved + ".1"), "still not JSON");
}

// 400, 422 and 403 count as refusals and move the file after two passes; 408, 429, 500 and 503
// leave it queued after the same two passes. Each case first clears the rejected folder and the
// queue.
TEST_F(SIEMQueueTest, OnlyARefusalMovesAFileAside) {
  struct Case {
    const char* name;
    int status;
    bool moved;
  } cases[] = {
      {"bad request", 400, true},       {"unprocessable", 422, true}, {"forbidden", 403, true},
      {"request time-out", 408, false}, {"rate limit", 429, false},   {"server error", 500, false},
      {"unavailable", 503, false},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    std::filesystem::remove_all(dir_.path() + "/rejected");
    for (const auto& n : names()) std::filesystem::remove(queue() + "/" + n);
    const std::string name = put(kStart.unixNano(), "{}");
    server_.answer(tc.status, "no");
    siemQueue_.flush({});
    EXPECT_EQ(names().size(), 1u);  // one refusal moves nothing
    siemQueue_.flush({});
    EXPECT_EQ(names().empty(), tc.moved);
    EXPECT_EQ(std::filesystem::exists(dir_.path() + "/rejected/" + name), tc.moved);
  }
}

// init removes leftovers named like a queue file plus .tmp and reports how many, and warns about a
// queued file that is not JSON without removing it; a .tmp file of another shape is left alone.
TEST_F(SIEMQueueTest, StartRemovesUnfinishedWritesAndReportsDamagedFiles) {
  const std::string good = put(kStart.unixNano() - 2, R"({"n":1})");
  const std::string damaged = put(kStart.unixNano() - 1, "{\"n\":");
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(
        base::writeFileOwnerOnly(queue() + base::format("/%d.json.tmp", kStart.unixNano() + i), "{")
            .ok());
  }
  ASSERT_TRUE(base::writeFileOwnerOnly(queue() + "/notes.tmp", "x").ok());  // not the queue's
  log_.clear();
  ASSERT_TRUE(siemQueue_.init().ok());
  EXPECT_EQ(names(), (std::vector<std::string>{good, damaged, "notes.tmp"}));
  EXPECT_EQ(log_.lines(),
            (std::vector<std::string>{
                "[siem][queue] removed 3 unfinished queue file(s) left by an earlier run",
                "[siem][queue] WARNING: queued file " + damaged + " is not a JSON document"}));

  // Nothing left over: no line at all.
  std::filesystem::remove(queue() + "/" + damaged);
  log_.clear();
  ASSERT_TRUE(siemQueue_.init().ok());
  EXPECT_TRUE(log_.lines().empty());
}

// queueFailureText drops the operation and the path from a wrapped path error, keeping the wrapper
// text and the system's message; an error with no path comes back unchanged.
TEST(QueueFailureText, LeavesThePathOut) {
  const base::Error noSpace =
      base::pathError("open", "/home/ada/.pelagrin/siem_queue/1.json.tmp", 28);
  EXPECT_EQ(queueFailureText(base::errorf("failed to write queue file: %w", noSpace)),
            "failed to write queue file: no space left on device");
  EXPECT_EQ(queueFailureText(base::Error("plain")), "plain");
}

}  // namespace
}  // namespace enterprise
