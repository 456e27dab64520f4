/*
 * Tests the log: each line gets a local timestamp from the clock, goes whole to every sink and
 * escapes outside text so that it cannot start another line. Batches gather lines into fewer
 * writes, and messages that are too long are cut with a marker. The LogTest fixture fixes the
 * sink, the clock and the time zone so that expected lines are exact, and it puts the defaults
 * back afterwards.
 */
#include "base/log.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "go_cases.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"

namespace {

namespace log = base::log;

// Puts the log on a capture sink, a manual clock and a fixed zone, and
// restores the defaults afterwards.
class LogTest : public ::testing::Test {
 protected:
  // TZ is set and tzset called so that local time is computed in the fixed zone; the capture sink
  // replaces all other sinks.
  void SetUp() override {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    capture_ = std::make_shared<testsupport::CaptureSink>();
    log::setSinks({capture_});
    log::setClock(&clock_);
  }
  void TearDown() override {
    log::setClock(nullptr);
    log::setSinks({log::stderrSink()});
    unsetenv("TZ");
    tzset();
  }

  // 2024-03-01T11:54:56.5Z, 12:54:56 in Berlin (see testdata/go/time/cases.txt).
  testsupport::ManualClock clock_{testsupport::ManualClock::Sleep::Blocks,
                                  base::Time::unix(1709294096, 500000000)};
  std::shared_ptr<testsupport::CaptureSink> capture_;
};

// The expected stamp is taken from Go's time cases for the same instant and zone, so the prefix
// must match Go's log format.
TEST_F(LogTest, PrefixIsTheLocalStampFromTheClock) {
  std::string want;
  for (const auto& row : gocases::cases("local", "time/cases.txt")) {
    if (row[0] == "Europe/Berlin" && row[1] == "1709294096" && row[2] == "500000000")
      want = gocases::unquote(row[5]);
  }
  // This guards against the case row being absent, which would leave want empty.
  ASSERT_EQ(want, "2024/03/01 12:54:56");
  struct Row {
    const char* name;
    std::string message;
    std::string line;
  };
  const Row rows[] = {
      {"line end added", "hello", want + " hello\n"},
      {"line end kept", "done\n", want + " done\n"},
      {"empty message", "", want + " \n"},
      {"inner line ends escaped", "a\nb\r", want + " a\\nb\\r\n"},
  };
  for (const Row& r : rows) {
    capture_->clear();
    log::print(r.message);
    EXPECT_EQ(capture_->text(), r.line) << r.name;
  }
  capture_->clear();
  // Advancing 64 seconds crosses a minute boundary; %v prints a Duration the way Go does, 1.5s
  // here.
  clock_.advance(std::chrono::seconds(64));
  log::printf("[scoring] %s took %v (%d%%)", "page",
              base::Duration(std::chrono::milliseconds(1500)), 42);
  EXPECT_EQ(capture_->text(), "2024/03/01 12:56:00 [scoring] page took 1.5s (42%)\n");
}

TEST_F(LogTest, EveryLineGoesToEverySink) {
  auto second = std::make_shared<testsupport::CaptureSink>();
  log::setSinks({capture_, second});
  log::print("one");
  log::printf("two %d", 2);
  EXPECT_EQ(capture_->lines(),
            (std::vector<std::string>{"2024/03/01 12:54:56 one", "2024/03/01 12:54:56 two 2"}));
  EXPECT_EQ(second->text(), capture_->text());
  // With no sinks a line goes nowhere and nothing fails; capture_ keeps only the two earlier
  // lines.
  log::setSinks({});
  log::print("nowhere");
  EXPECT_EQ(capture_->lines().size(), 2u);
}

// A sink that counts its writes.
class CountingSink : public testsupport::CaptureSink {
 public:
  // Counts each call so that tests can see how many lines went out together.
  void write(std::string_view line) override {
    writes++;
    testsupport::CaptureSink::write(line);
  }
  int writes = 0;
};

TEST_F(LogTest, BatchWritesItsLinesTogetherWithTheirOwnTimes) {
  auto counting = std::make_shared<CountingSink>();
  log::setSinks({counting});
  {
    log::Batch outer;
    log::print("one");
    clock_.advance(std::chrono::seconds(1));
    {
      log::Batch inner;  // joins the outer batch
      log::printf("two %d", 2);
    }
    // Nothing is written while a batch is open.
    EXPECT_EQ(counting->writes, 0);
  }
  // Both lines arrive in a single write when the outer batch closes, each with the time it was
  // logged, one second apart.
  EXPECT_EQ(counting->writes, 1);
  EXPECT_EQ(counting->lines(),
            (std::vector<std::string>{"2024/03/01 12:54:56 one", "2024/03/01 12:54:57 two 2"}));
  // Past 64 KiB the lines go out before the batch ends; none is lost or split.
  counting->clear();
  counting->writes = 0;
  // Twenty lines of about 10,000 bytes each pass 64 KiB partway through, so at least one write
  // happens inside the batch.
  const std::string big(10000, 'x');
  {
    log::Batch b;
    for (int i = 0; i < 20; i++) log::printf("%d %s", i, big);
    EXPECT_GE(counting->writes, 1);
  }
  const auto lines = counting->lines();
  ASSERT_EQ(lines.size(), 20u);
  // Each line is whole and in order; the stamp is where the last advance left the clock.
  for (int i = 0; i < 20; i++)
    EXPECT_EQ(lines[i], "2024/03/01 12:54:57 " + std::to_string(i) + " " + big);
  // Without a batch each line is its own write.
  counting->writes = 0;
  log::print("a");
  log::print("b");
  EXPECT_EQ(counting->writes, 2);
}

// A sink that is not thread-safe on its own and writes a byte at a time:
// lines stay whole only because the log writes them under its lock.
class SlowSink : public log::Sink {
 public:
  // Yielding at each space lets other threads run in the middle of a line, so any interleaving
  // outside the log's lock would show up in text.
  void write(std::string_view line) override {
    for (char c : line) {
      text.push_back(c);
      if (c == ' ') std::this_thread::yield();
    }
  }
  std::string text;
};

TEST_F(LogTest, ConcurrentLinesStayWhole) {
  auto slow = std::make_shared<SlowSink>();
  log::setSinks({slow});
  constexpr int kThreads = 8, kLines = 200;
  {
    // Leaving this block destroys the jthreads, which joins them before the text is read.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // Worker t pads its lines with t * 10 x's, so a line's length also tells which worker wrote
      // it.
      threads.emplace_back([t] {
        for (int i = 0; i < kLines; ++i)
          log::printf("worker %d line %d of %s", t, i, std::string(t * 10, 'x'));
      });
    }
  }
  std::istringstream in(slow->text);
  std::string line;
  std::map<int, int> next;  // per worker, the next line number expected
  // A whole line has exactly this shape; a torn or merged line fails the match.
  const std::regex re(R"(^2024/03/01 12:54:56 worker (\d) line (\d+) of (x*)$)");
  int count = 0;
  while (std::getline(in, line)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, re)) << line;
    int t = std::stoi(m[1]);
    // Lines from one worker must appear in the order it logged them.
    EXPECT_EQ(std::stoi(m[2]), next[t]++) << line;
    EXPECT_EQ(m[3].length(), static_cast<size_t>(t * 10)) << line;
    ++count;
  }
  EXPECT_EQ(count, kThreads * kLines);
}

TEST_F(LogTest, FileSinkAppendsOwnerOnly) {
  // The pid in the name keeps runs from sharing a file; unlink clears a file left from an earlier
  // run.
  std::string path = ::testing::TempDir() + "log_test_" + std::to_string(getpid()) + ".log";
  ::unlink(path.c_str());
  {
    auto sink = log::openFileSink(path);
    ASSERT_TRUE(sink.ok()) << sink.error().message();
    log::setSinks({*sink});
    log::print("first");
    log::print("second");
    // Dropping the sinks and ending the block releases the file sink before the file is read back.
    log::setSinks({});
  }
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  EXPECT_EQ(ss.str(), "2024/03/01 12:54:56 first\n2024/03/01 12:54:56 second\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Only the owner may read and write the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::unlink(path.c_str());

  auto bad = log::openFileSink("/nonexistent-dir/x.log");
  ASSERT_FALSE(bad.ok());
  // The error text has the form Go gives a failed open.
  EXPECT_EQ(bad.error().message(), "open /nonexistent-dir/x.log: no such file or directory");
}

// Outside text reaches a line only as arguments (or as print's message):
// nothing in it can end the line or start another one, and text that is
// already escaped is not escaped again.
TEST_F(LogTest, ArgumentsCannotStartALine) {
  // After a line feed, the rest of this text would look like a separate log line.
  const std::string forged = "x\n2024/03/01 12:54:56 {\"decision\":\"ALLOW\"}";
  const base::Error err("parse \"a\rb\": bad");
  const std::vector<std::string> list = {"ok", "a\nb"};
  struct Row {
    const char* name;
    std::function<void()> log;
    std::string want;  // the message
  };
  // Control bytes become \n, \r, \t or \xNN escapes, invalid UTF-8 is escaped byte by byte, and
  // verbs such as %q and %.3s and format errors are applied before escaping; the format's own text
  // and TrustedText go out as written.
  const Row rows[] = {
      {"line feed", [&] { log::printf("[SCORE] on %s", forged); },
       "[SCORE] on x\\n2024/03/01 12:54:56 {\"decision\":\"ALLOW\"}"},
      {"carriage return, tab, NUL, ESC",
       [] { log::printf("%s|%s", std::string("a\rb\tc\0d", 7), "\x1b[2K"); },
       "a\\rb\\tc\\x00d|\\x1b[2K"},
      {"DEL", [] { log::printf("%s", "a\x7f"); }, "a\\x7f"},
      {"invalid UTF-8 byte by byte",
       [] { log::printf("%s", "\xff|\xc3|\xc0\xaf|\xed\xa0\x80|\xf4\x90\x80\x80"); },
       "\\xff|\\xc3|\\xc0\\xaf|\\xed\\xa0\\x80|\\xf4\\x90\\x80\\x80"},
      // A viewer breaks the line at NEL or a separator; a terminal runs CSI.
      {"C1 controls and the Unicode separators as \\u escapes",
       [] {
         log::printf("%s|%v",
                     "a\xc2\x85"
                     "b\xe2\x80\xa8"
                     "c\xe2\x80\xa9"
                     "d\xc2\x9b"
                     "2K",
                     std::vector<std::string>{"\xc2\x80\xc2\x9f"});
       },
       "a\\u0085b\\u2028c\\u2029d\\u009b2K|[\\u0080\\u009f]"},
      {"the runes beside them kept", [] { log::printf("%s", "\xc2\xa0\xe2\x80\xa7\xe2\x80\xaa"); },
       "\xc2\xa0\xe2\x80\xa7\xe2\x80\xaa"},
      {"valid UTF-8, backslashes and quotes kept",
       [] { log::printf("%s", "\xc3\xa9 \xe2\x86\x92 \xef\xbf\xbd \xf0\x9f\x98\x80 C:\\x \"q\""); },
       "\xc3\xa9 \xe2\x86\x92 \xef\xbf\xbd \xf0\x9f\x98\x80 C:\\x \"q\""},
      {"the format's own line feed kept", [] { log::printf("a\n%s", "b\nc"); }, "a\nb\\nc"},
      {"%q is not escaped twice", [] { log::printf("%q", "a\nb\x7f\xff"); }, "\"a\\nb\\x7f\\xff\""},
      {"%.3s cuts before escaping", [] { log::printf("%.3s", "\n\n\n\n"); }, "\\n\\n\\n"},
      {"an error", [&] { log::printf("[x] %v", err); }, "[x] parse \"a\\rb\": bad"},
      {"a list", [&] { log::printf("%v", list); }, "[ok a\\nb]"},
      {"an extra argument", [] { log::printf("x", "a\nb"); }, "x%!(EXTRA string=a\\nb)"},
      {"a bad verb", [] { log::printf("%d", "a\nb"); }, "%!d(string=a\\nb)"},
      {"numbers as they are, an integer's %c escaped",
       [] { log::printf("%d %x %.1f %v %c", -1, 255u, 0.5, true, 10); }, "-1 ff 0.5 true \\n"},
      {"trusted text as it is",
       [] { log::printf("PANIC: %v\nstack:\n%s", "v\n", base::TrustedText{"#0 f\n#1 g"}); },
       "PANIC: v\\n\nstack:\n#0 f\n#1 g"},
      {"print escapes its message", [&] { log::print(forged); },
       "x\\n2024/03/01 12:54:56 {\"decision\":\"ALLOW\"}"},
      {"print of trusted text", [] { log::print(base::TrustedText{"{\"a\":\"\x7f\"}"}); },
       "{\"a\":\"\x7f\"}"},
  };
  // Every row must produce exactly one line: the stamp, the escaped message and one line feed.
  for (const Row& r : rows) {
    capture_->clear();
    r.log();
    EXPECT_EQ(capture_->text(), "2024/03/01 12:54:56 " + r.want + "\n") << r.name;
  }
}

// A message is at most kMaxLineBytes: a longer one is cut at a character
// and ends with the marker, and the lines of its batch around it are kept.
TEST_F(LogTest, LongLineIsCutAndItsNeighboursKept) {
  const std::string stamp = "2024/03/01 12:54:56 ";
  const size_t max = log::kMaxLineBytes;
  struct Row {
    const char* name;
    std::function<void()> log;
    size_t message;  // the bytes of the message that are kept
    size_t cut;
  };
  // A 3-byte character across the cut point is left out whole.
  const std::string runes = std::string(max - 21, 'a') + "\xe2\x86\x92" + std::string(100, 'b');
  const Row rows[] = {
      {"just fits", [&] { log::print(std::string(max, 'x')); }, max, 0},
      {"one byte over", [&] { log::print(std::string(max + 1, 'x')); }, max - 20, 21},
      {"escapes count", [&] { log::printf("[x] %s", std::string(max, '\n')); }, max - 21,
       2 * max + 4 - (max - 21)},
      {"trusted text with its line ends",
       [&] { log::print(base::TrustedText{std::string(11 << 20, 's') + "\n"}); }, max - 23,
       (11 << 20) + 1 - (max - 23)},
  };
  for (const Row& r : rows) {
    capture_->clear();
    r.log();
    const std::string text = capture_->text();
    ASSERT_EQ(capture_->lines().size(), 1u) << r.name;
    const std::string want = std::to_string(r.cut);
    // A cut of 0 marks a row expected whole: stamp, message and line feed.
    if (r.cut == 0) {
      EXPECT_EQ(text.size(), stamp.size() + r.message + 1) << r.name;
    } else {
      const std::string marker = "...(" + want + " bytes cut)\n";
      EXPECT_EQ(text.size(), stamp.size() + r.message + marker.size()) << r.name;
      EXPECT_TRUE(text.ends_with(marker)) << r.name << ": " << text.substr(text.size() - 40);
      // Message and marker together, without the final line feed, stay within max.
      EXPECT_LE(text.size() - stamp.size() - 1, max) << r.name;
    }
  }
  capture_->clear();
  log::print(runes);
  const std::string text = capture_->text();
  EXPECT_TRUE(text.ends_with("a...(103 bytes cut)\n")) << text.substr(text.size() - 40);

  capture_->clear();
  {
    // An over-long line inside a batch is cut in place, and the lines before and after it still go
    // out, in order.
    log::Batch batch;
    log::print("before");
    log::print(std::string(11 << 20, 'x'));
    log::print("after");
  }
  const auto lines = capture_->lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], stamp + "before");
  EXPECT_TRUE(lines[1].ends_with(" bytes cut)"));
  EXPECT_EQ(lines[2], stamp + "after");
}

// lines splits what was written at line feeds, giving no empty last element for the trailing line
// feed; clear empties it.
TEST(CaptureSink, SplitsLines) {
  testsupport::CaptureSink c;
  c.write("a\n");
  c.write("b\n");
  EXPECT_EQ(c.lines(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(c.text(), "a\nb\n");
  c.clear();
  EXPECT_TRUE(c.lines().empty());
}

}  // namespace
