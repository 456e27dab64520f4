#include "pdf/worker/worker_process.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/log.h"
#include "base/strconv.h"
#include "base/time.h"
#include "pdf/guarded_unit.h"
#include "pdf/parse/deadline.h"
#include "pdf/route.h"
#include "pdf/worker/fatal_signal.h"
#include "pdf/worker/limits.h"
#include "pdf/worker/protocol.h"
#include "pdf/worker/sandbox.h"
#include "records/policy.h"
#include "records/policy_holder.h"
#include "refdata/refdata.h"
#include "refdata/vendor_domains.h"

namespace pdf::worker {

namespace {

// The socket to the agent; frames from several threads go out whole.
class Channel {
 public:
  explicit Channel(int fd) : fd_(fd) {}
  void send(const std::string& frame) {
    std::lock_guard lock(mu_);
    if (!sendAll(fd_, frame)) ::_exit(0);  // the agent is gone
  }
  int fd() const { return fd_; }

 private:
  int fd_;
  std::mutex mu_;
};

Channel* gChannel = nullptr;
// Log lines go to the agent only while a document is being scored; what
// the worker logs while it starts or refreshes its copies is its own.
std::atomic<bool> gInJob{false};

// Hands the message of each line (without its date and time) to the agent.
class AgentLogSink final : public base::log::Sink {
 public:
  void write(std::string_view line) override {
    if (!gInJob.load(std::memory_order_acquire) || gChannel == nullptr) return;
    // "YYYY/MM/DD HH:MM:SS message\n"
    size_t sp = line.find(' ');
    if (sp != std::string_view::npos) sp = line.find(' ', sp + 1);
    std::string_view msg = sp == std::string_view::npos ? line : line.substr(sp + 1);
    if (!msg.empty() && msg.back() == '\n') msg.remove_suffix(1);
    gChannel->send(FrameWriter(FrameType::Log).text(msg).finish());
  }
};

// Reports each guarded unit to the agent and answers the crash value of a
// unit that crashed in an earlier run of the document.
class UnitReporter final : public UnitObserver {
 public:
  void reset(std::vector<CrashedUnit> crashed) {
    std::lock_guard lock(mu_);
    counts_.clear();
    crashed_.clear();
    for (CrashedUnit& c : crashed) crashed_[c.key] = std::move(c.value);
  }

  std::optional<std::string> enter(std::string_view crashFormat) override {
    std::string key;
    std::optional<std::string> known;
    {
      std::lock_guard lock(mu_);
      const int64_t n = ++counts_[std::string(crashFormat)];
      key = base::format("%s#%d", crashFormat, n);
      if (auto it = crashed_.find(key); it != crashed_.end()) known = it->second;
    }
    stack().push_back(key);
    setThreadUnit(key);
    if (gChannel != nullptr && gInJob.load(std::memory_order_acquire)) {
      gChannel->send(FrameWriter(FrameType::UnitStart).text(key).text(crashFormat).finish());
    }
    return known;
  }

  void leave() override {
    std::vector<std::string>& st = stack();
    if (st.empty()) return;
    std::string key = std::move(st.back());
    st.pop_back();
    setThreadUnit(st.empty() ? std::string_view() : std::string_view(st.back()));
    if (gChannel != nullptr && gInJob.load(std::memory_order_acquire)) {
      gChannel->send(FrameWriter(FrameType::UnitEnd).text(key).finish());
    }
  }

 private:
  static std::vector<std::string>& stack() {
    thread_local std::vector<std::string> units;
    return units;
  }
  std::mutex mu_;
  std::map<std::string, int64_t> counts_;
  std::map<std::string, std::string> crashed_;
};

// The system clock moved forward so that the document's deadline, which
// the scoring run sets at its full length, ends when the agent's does.
class ShiftedClock final : public base::Clock {
 public:
  void setShift(int64_t nanos) { shift_.store(nanos); }
  base::Time now() const override { return base::systemClock().now(); }
  int64_t monoNanos() const override { return base::systemClock().monoNanos() + shift_.load(); }
  bool sleepFor(base::Duration d, std::stop_token stop) const override {
    return base::systemClock().sleepFor(d, stop);
  }

 private:
  std::atomic<int64_t> shift_{0};
};

// Reads one frame, taking a descriptor that rides with it. False at the
// end of the stream.
bool readFrame(int sock, std::string& buf, Frame& out, int& fd) {
  for (;;) {
    auto f = takeFrame(buf);
    if (!f) return false;
    if (*f) {
      out = std::move(**f);
      return true;
    }
    char chunk[65536];
    iovec iov{chunk, sizeof(chunk)};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    ssize_t n = ::recvmsg(sock, &msg, MSG_CMSG_CLOEXEC);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
        int got = -1;
        std::memcpy(&got, CMSG_DATA(c), sizeof(int));
        if (fd >= 0) ::close(fd);
        fd = got;
      }
    }
    buf.append(chunk, static_cast<size_t>(n));
  }
}

[[noreturn]] void outOfMemory() {
  // Nothing more can be allocated: the agent answers for the document.
  ::_exit(kExitMemoryCap);
}

// A small document scored once before the sandbox, so that the libraries
// have loaded and built what they load lazily.
constexpr std::string_view kWarmUpDocument =
    "%PDF-1.4\n"
    "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
    "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
    "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
    "/Resources << /Font << /F1 5 0 R >> >> >> endobj\n"
    "4 0 obj << /Length 37 >> stream\nBT /F1 12 Tf 20 100 Td (warm up) Tj ET\nendstream endobj\n"
    "5 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj\n"
    "trailer << /Root 1 0 R >>\n%%EOF\n";

struct WorkerState {
  std::shared_ptr<refdata::Sources> refdata;
  std::string refdataDir;
};

void applySnapshots(const JobRequest& job, WorkerState& st) {
  if (job.policyJSON) {
    if (auto p = records::decodePolicy(*job.policyJSON)) records::pol().install(std::move(*p));
  }
  if (job.refdataDir != st.refdataDir || (!job.refdataDir.empty() && !st.refdata)) {
    st.refdataDir = job.refdataDir;
    st.refdata.reset();
    if (!job.refdataDir.empty()) {
      if (auto s = refdata::Sources::New(job.refdataDir)) st.refdata = std::move(*s);
    }
    refdata::setCurrent(st.refdata);
  } else if (st.refdata) {
    // The agent's handle re-reads a file whose time moved forward; so does
    // this copy.
    st.refdata->checkOnce();
  }
}

}  // namespace

int runPDFWorker(int argc, char** argv, const WorkerEntry& entry) {
  if (argc < 3) return 2;
  auto parent = base::parseInt(argv[1]);
  auto cap = base::parseInt(argv[2]);
  if (!parent || !cap || *cap <= 0) return 2;
  // No worker outlives the agent.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != static_cast<pid_t>(*parent)) return 0;
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGINT, SIG_IGN);
  ::signal(SIGTERM, SIG_DFL);

  limitMemory(static_cast<uint64_t>(*cap));
  std::set_new_handler(outOfMemory);
  installFatalSignalHandler(kWorkerCrashFd);

  static Channel channel(kWorkerSocketFd);
  gChannel = &channel;
  base::log::setSinks({std::make_shared<AgentLogSink>()});
  static UnitReporter units;
  setUnitObserver(&units);
  static ShiftedClock clock;
  setPDFClock(&clock);

  if (entry.setup) entry.setup();
  // Builds what is built on first use (the built-in tables, what the
  // libraries load lazily) now, while files may be opened; the lines it logs
  // are the agent's own start-up lines already.
  refdata::bootstrapVendors();
  (void)refdata::LookupBankByRouting("");
  (void)scorePDFBytes(kWarmUpDocument, "", "", true);
  if (auto r = enterSandbox(); !r) {
    // A worker that cannot drop its rights does not score documents.
    const std::string msg = base::format("pdf worker: %v\n", r.error());
    [[maybe_unused]] ssize_t n = ::write(2, msg.data(), msg.size());
    return 1;
  }

  channel.send(FrameWriter(FrameType::Ready).finish());
  WorkerState st;
  std::string buf;
  for (;;) {
    Frame f;
    int docFd = -1;
    if (!readFrame(kWorkerSocketFd, buf, f, docFd)) ::_exit(0);
    if (f.type != FrameType::Job || docFd < 0) ::_exit(1);
    auto job = decodeJob(f.payload);
    if (!job) ::_exit(1);
    applySnapshots(*job, st);

    struct stat sb {};
    if (::fstat(docFd, &sb) != 0 || sb.st_size <= 0) ::_exit(1);
    const size_t size = static_cast<size_t>(sb.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, docFd, 0);
    ::close(docFd);
    if (map == MAP_FAILED) ::_exit(1);

    clock.setShift(kParseDeadline.count() - job->remainingNanos);
    units.reset(std::move(job->crashed));
    gInJob.store(true, std::memory_order_release);
    records::scoreResp v =
        scorePDFBytes(std::string_view(static_cast<const char*>(map), size), job->sourceURL,
                      job->sourceFilename, job->jsScoringEnabled);
    gInJob.store(false, std::memory_order_release);
    ::munmap(map, size);
    channel.send(encodeVerdict(v));
  }
}

}  // namespace pdf::worker
