#include "pdf/worker/worker_process.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/log.h"
#include "base/strconv.h"
#include "base/time.h"
#include "pdf/extract/ocr.h"
#include "pdf/guarded_unit.h"
#include "pdf/job.h"
#include "pdf/parse/pipeline.h"
#include "pdf/scoring.h"
#include "pdf/worker/fatal_signal.h"
#include "pdf/worker/limits.h"
#include "pdf/worker/protocol.h"
#include "pdf/worker/record_codec.h"
#include "pdf/worker/refdata_file.h"
#include "pdf/worker/sandbox.h"
#include "platform/child_process.h"
#include "platform/memory_file.h"
#include "platform/sandbox.h"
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
  void send(const std::string& frame, std::span<const int> fds = {}) {
    std::lock_guard lock(mu_);
    if (!platform::sendWithDescriptors(fd_, frame, fds)) std::_Exit(0);  // the agent is gone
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

// The units the calling thread is in, innermost last.
std::vector<std::string>& threadUnits() {
  thread_local std::vector<std::string> units;
  return units;
}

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

  std::optional<std::string> enter(std::string_view unitId) override {
    std::string key;
    std::optional<std::string> known;
    {
      std::lock_guard lock(mu_);
      key = unitKey(unitId, ++counts_[std::string(unitId)]);
      if (auto it = crashed_.find(key); it != crashed_.end()) known = it->second;
    }
    threadUnits().push_back(key);
    setThreadUnit(key);
    if (gChannel != nullptr && gInJob.load(std::memory_order_acquire)) {
      gChannel->send(FrameWriter(FrameType::UnitStart).text(key).finish());
    }
    return known;
  }

  void leave() override {
    std::vector<std::string>& st = threadUnits();
    if (st.empty()) return;
    std::string key = std::move(st.back());
    st.pop_back();
    setThreadUnit(st.empty() ? std::string_view() : std::string_view(st.back()));
    if (gChannel != nullptr && gInJob.load(std::memory_order_acquire)) {
      gChannel->send(FrameWriter(FrameType::UnitEnd).text(key).finish());
    }
  }

  std::string currentKey() override {
    const std::vector<std::string>& st = threadUnits();
    return st.empty() ? std::string() : st.back();
  }

  void join(const std::string& key) override {
    threadUnits().push_back(key);
    setThreadUnit(key);
  }

  void part() override {
    std::vector<std::string>& st = threadUnits();
    if (st.empty()) return;
    st.pop_back();
    setThreadUnit(st.empty() ? std::string_view() : std::string_view(st.back()));
  }

 private:
  std::mutex mu_;
  std::map<std::string, int64_t> counts_;
  std::map<std::string, std::string> crashed_;
};

// Hands each stage's result to the agent as soon as the stage ends, and
// answers the results that earlier runs of the document delivered.
class StageReporter final : public StageObserver {
 public:
  void reset(std::map<std::string, std::string> delivered) {
    delivered_ = std::move(delivered);
    changes_ = RecordChanges();
  }

  void started(std::string_view stage) override {
    if (!gInJob.load(std::memory_order_acquire)) return;
    gChannel->send(FrameWriter(FrameType::StageStart).text(stage).finish());
  }

  bool replay(std::string_view stage, ParsedPDF& rec) override {
    auto it = delivered_.find(std::string(stage));
    if (it == delivered_.end()) return false;
    return applyChanges(it->second, rec).ok();
  }

  // The stage's unit is still open here, so a refused allocation throws
  // (as it does inside the stage) and is caught: a result that cannot be
  // encoded is that stage's error in what the agent keeps, not the
  // document's crash.
  void ended(std::string_view stage, const ParsedPDF& rec) override {
    if (!gInJob.load(std::memory_order_acquire)) return;
    bool whole = true;
    std::optional<base::UniqueFd> file;
    std::string failure;
    try {
      auto sealed = resultFile(rec, whole);
      if (sealed) {
        file = std::move(*sealed);
      } else {
        failure = sealed.error().message();
      }
    } catch (const std::exception& e) {
      failure = e.what();
    }
    FrameWriter end(FrameType::StageEnd);
    end.text(stage).integer(whole && failure.empty() ? 1 : 0).integer(file ? 1 : 0).text(failure);
    if (file) {
      const int fd = file->get();
      gChannel->send(end.finish(), {&fd, 1});
    } else {
      gChannel->send(end.finish());
    }
  }

 private:
  // The stage's changes, written into a memory file as they are encoded.
  base::Result<base::UniqueFd> resultFile(const ParsedPDF& rec, bool& whole) {
    auto file = platform::MemoryFileWriter::create("pdf-stage", "stage result");
    if (!file) return file.error();
    auto written =
        changes_.takeInto(rec, whole, [&](std::string_view bytes) { return file->append(bytes); });
    if (!written) return written.error();
    return file->seal();
  }

  std::map<std::string, std::string> delivered_;
  RecordChanges changes_;
};

// Reads one frame, taking the descriptors that ride with it. False at the
// end of the stream.
bool readFrame(int sock, std::string& buf, Frame& out, std::vector<base::UniqueFd>& fds) {
  for (;;) {
    auto f = takeFrame(buf);
    if (!f) return false;
    if (*f) {
      out = std::move(**f);
      return true;
    }
    char chunk[65536];
    platform::ReadResult got = platform::receiveWithDescriptors(sock, chunk, fds);
    if (!got.data()) return false;
    buf.append(chunk, got.bytes);
  }
}

void outOfMemory() {
  // Inside a guarded unit the refused allocation is that unit's failure:
  // its guard catches it, the unit's memory goes back as the stack unwinds,
  // and the document goes on without it.
  if (!threadUnits().empty()) throw std::bad_alloc();
  // Outside every unit nothing more can be done: the agent answers for the
  // document.
  std::_Exit(kExitMemoryCap);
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

// Takes the policy and the reference data the job carries into what this
// worker holds; false when the job does not fit it.
bool applySnapshots(const JobRequest& job, base::UniqueFd refdataFd, records::policyHolder& pol,
                    refdata::RefdataHolder& held) {
  if (job.policyJSON) {
    if (auto p = records::decodePolicy(*job.policyJSON)) pol.install(std::move(*p));
  }
  if (refdataFd) {
    platform::MappedFile file(std::move(refdataFd));
    auto snapshot = decodeSnapshot(file.bytes());
    if (!snapshot || static_cast<int64_t>((*snapshot)->version()) != job.refdataVersion) {
      return false;
    }
    held.install(std::move(*snapshot));
    return true;
  }
  if (job.refdataVersion == 0) {
    held.install(nullptr);
    return true;
  }
  // The agent sends its snapshot whenever this copy is of another version.
  std::shared_ptr<const refdata::Snapshot> snapshot = held.snapshot();
  return snapshot && static_cast<int64_t>(snapshot->version()) == job.refdataVersion;
}

}  // namespace

int runPDFWorker(int argc, char** argv, const WorkerEntry& entry) {
  if (argc < 3) return 2;
  auto parent = base::parseInt(argv[1]);
  auto cap = base::parseInt(argv[2]);
  if (!parent || !cap || *cap <= 0) return 2;
  // No worker outlives the agent.
  if (!platform::endWithParent(*parent)) return 0;
  platform::takeParentManagedSignals();

  limitMemory(static_cast<uint64_t>(*cap));
  std::set_new_handler(outOfMemory);
  installFatalSignalHandler(kWorkerCrashFd);

  static Channel channel(kWorkerSocketFd);
  gChannel = &channel;
  base::log::setSinks({std::make_shared<AgentLogSink>()});
  // What the worker's documents are scored against: the agent's policy and
  // reference data as its jobs bring them, on the system's clock (the
  // agent's deadline comes as the time left).
  static records::policyHolder pol{base::systemClock()};
  static refdata::RefdataHolder held;
  static UnitReporter units;
  static StageReporter stages;
  ScoringSetup setup{base::systemClock(), pol, held, entry.pipeline};
  setup.pipeline.units = &units;
  setup.pipeline.stages = &stages;

  if (entry.setup) entry.setup();
  // Builds what is built on first use (the built-in tables, what the
  // libraries load lazily) now, while files may be opened; the lines it logs
  // are the agent's own start-up lines already.
  refdata::bootstrapVendors();
  (void)refdata::LookupBankByRouting("");
  (void)scorePDFBytes(setup, PDFJob{kWarmUpDocument, "", "", true});
  if (auto r = platform::enterSandbox(); !r) {
    // A worker that cannot drop its rights does not score documents.
    const std::string msg = base::format("pdf worker: %v\n", r.error());
    std::fwrite(msg.data(), 1, msg.size(), stderr);
    return 1;
  }

  channel.send(FrameWriter(FrameType::Ready).finish());
  std::string buf;
  for (;;) {
    Frame f;
    std::vector<base::UniqueFd> fds;
    if (!readFrame(kWorkerSocketFd, buf, f, fds)) std::_Exit(0);
    if (f.type != FrameType::Job) std::_Exit(1);
    auto job = decodeJob(f.payload);
    if (!job) std::_Exit(1);
    // The document, then the reference data and the earlier stage results
    // when the job says they come.
    const size_t expected = 1 + (job->refdataFile ? 1 : 0) + (job->replayFile ? 1 : 0);
    if (fds.size() != expected) std::_Exit(1);
    size_t next = 1;
    base::UniqueFd refdataFd = job->refdataFile ? std::move(fds[next++]) : base::UniqueFd();
    base::UniqueFd replayFd = job->replayFile ? std::move(fds[next++]) : base::UniqueFd();
    if (!applySnapshots(*job, std::move(refdataFd), pol, held)) std::_Exit(1);
    std::map<std::string, std::string> delivered;
    if (replayFd) {
      platform::MappedFile file(std::move(replayFd));
      auto results = decodeStageResults(file.bytes());
      if (!results) std::_Exit(1);
      delivered = std::move(*results);
    }

    platform::MappedFile doc(std::move(fds[0]));
    if (!doc.ok()) std::_Exit(1);

    units.reset(std::move(job->crashed));
    stages.reset(std::move(delivered));
    ScoringSetup run = setup;
    run.pipeline.textThreads = static_cast<int>(job->textThreads);
    gInJob.store(true, std::memory_order_release);
    // The document's deadline ends where the agent's does.
    records::scoreResp v = scorePDFBytes(
        run, PDFJob{doc.bytes(), job->sourceURL, job->sourceFilename, job->jsScoringEnabled},
        base::Duration(job->remainingNanos));
    gInJob.store(false, std::memory_order_release);
    // Work of the document that outlived it (an abandoned OCR run, asked to
    // stop) has a moment to end; a worker where it still runs says so, and
    // the agent ends it rather than hand it the next document.
    if (!waitForAbandonedOCR(kLeftoverWait))
      channel.send(FrameWriter(FrameType::Leftover).finish());
    channel.send(encodeVerdict(v));
  }
}

}  // namespace pdf::worker
