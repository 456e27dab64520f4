// Real-time event tracing on the system's trace control and consumption
// calls: a session started by name with StartTrace on the first provider
// it enables (EnableTraceEx2 with the provider's level, keywords and event-id
// filter), stopped by name with ControlTrace; a consumer that opens the
// session with OpenTrace and runs ProcessTrace on a system thread of its
// own, each event read by its schema (TdhGetEventInformation, kept per kind
// of event).
#include "platform/event_tracing.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

#include "base/format.h"
#include "platform/windows/error_text.h"
#include "platform/windows/long_names.h"
#include "platform/windows/system_library.h"
#include "platform/windows/trace_records.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/wide_text.h"
#include "platform/windows_errors.h"

namespace platform {

namespace {

using win::SystemFunction;

// Looked up by name in the system libraries; each caller tests one before use and returns
// missing() when it could not be found.
const SystemFunction<decltype(::StartTraceW)> startTrace(L"advapi32.dll", "StartTraceW");
const SystemFunction<decltype(::ControlTraceW)> controlTrace(L"advapi32.dll", "ControlTraceW");
const SystemFunction<decltype(::EnableTraceEx2)> enableTraceEx2(L"advapi32.dll", "EnableTraceEx2");
const SystemFunction<decltype(::OpenTraceW)> openTrace(L"advapi32.dll", "OpenTraceW");
const SystemFunction<decltype(::ProcessTrace)> processTrace(L"advapi32.dll", "ProcessTrace");
const SystemFunction<decltype(::CloseTrace)> closeTrace(L"advapi32.dll", "CloseTrace");
const SystemFunction<decltype(::TdhGetEventInformation)> tdhGetEventInformation(
    L"tdh.dll", "TdhGetEventInformation");

// The kernel's file provider, whose file names are read in their long form.
constexpr Guid kKernelFileProvider{
    0xEDD08927, 0x9CC4, 0x4E65, {0xB9, 0x70, 0xC2, 0x56, 0x0F, 0xB5, 0xC2, 0x89}};

// INVALID_PROCESSTRACE_HANDLE, which is not a constant expression.
constexpr TRACEHANDLE kNoTrace = static_cast<TRACEHANDLE>(static_cast<LONG_PTR>(-1));
// The value of ERROR_CTX_CLOSE_PENDING, which close accepts as a success.
constexpr ULONG kErrorCtxClosePending = 7007;

// A named real-time session that starts on its first enableProvider. mu_ serialises the start, the
// enables and the stop, so started_ and handle_ always change together.
class Session : public TraceSession {
 public:
  explicit Session(std::string_view name) : name_(name), wideName_(win::wide(name)) {}

  const std::string& name() const override { return name_; }

  base::Result<void> enableProvider(const TraceProvider& provider) override {
    std::lock_guard lock(mu_);
    // Checked before starting, so a session is never started that could not have a provider
    // enabled in it.
    if (!enableTraceEx2) return enableTraceEx2.missing();
    if (!started_) {
      if (!startTrace) return startTrace.missing();
      win::SessionProperties props;
      win::initSessionProperties(props);
      TRACEHANDLE handle = 0;
      // On failure started_ stays false, so the next enableProvider tries to start again. A name
      // already running, for example, fails here.
      const ULONG rc = startTrace(&handle, wideName_.c_str(), &props.properties);
      if (rc != ERROR_SUCCESS) {
        return windowsError(
            base::format("start trace session %q: %s", name_, win::systemErrorText(rc)), rc);
      }
      handle_ = handle;
      started_ = true;
    }
    const GUID guid = win::systemGuid(provider.guid);
    std::vector<uint8_t> filter = win::eventIdFilter(provider.eventIds);
    EVENT_FILTER_DESCRIPTOR descriptor{};
    descriptor.Ptr = reinterpret_cast<ULONGLONG>(filter.data());
    descriptor.Size = static_cast<ULONG>(filter.size());
    descriptor.Type = win::kEventIdFilterType;
    ENABLE_TRACE_PARAMETERS params{};
    params.Version = ENABLE_TRACE_PARAMETERS_VERSION_2;
    // With an empty filter no descriptor is passed, and the provider's events are not filtered by
    // id.
    if (!filter.empty()) {
      params.EnableFilterDesc = &descriptor;
      params.FilterDescCount = 1;
    }
    // Level 0 would take only the events of level 0.
    const UCHAR level = provider.level == 0 ? 255 : provider.level;
    // The timeout of 0 returns without waiting for the provider to take the change; descriptor and
    // filter need to live only through this call.
    const ULONG rc = enableTraceEx2(handle_, &guid, EVENT_CONTROL_CODE_ENABLE_PROVIDER, level,
                                    provider.matchAnyKeyword, provider.matchAllKeyword, 0, &params);
    if (rc != ERROR_SUCCESS) return win::systemError("EnableTraceEx2", rc);
    return base::success();
  }

  base::Result<void> stop() override {
    std::lock_guard lock(mu_);
    if (!controlTrace) return controlTrace.missing();
    win::SessionProperties props;
    win::initSessionProperties(props);
    // By name: also a session an earlier process left running.
    const ULONG rc =
        controlTrace(0, wideName_.c_str(), &props.properties, EVENT_TRACE_CONTROL_STOP);
    // A failure keeps started_ and handle_ as they were; a success lets a later enableProvider
    // start the session anew.
    if (rc != ERROR_SUCCESS) return win::bareError(rc);
    started_ = false;
    handle_ = 0;
    return base::success();
  }

 private:
  std::string name_;
  std::wstring wideName_;
  std::mutex mu_;
  bool started_ = false;
  TRACEHANDLE handle_ = 0;
};

// The schemas of the kinds of event seen, as TdhGetEventInformation gave
// them; used on the processing thread alone.
class Schemas {
 public:
  // buffer holds the TRACE_EVENT_INFO and its variable-length data; size is the byte count TDH
  // reported, handed to traceProperty along with info().
  struct Schema {
    std::vector<uint64_t> buffer;  // aligned for TRACE_EVENT_INFO
    size_t size = 0;
    const TRACE_EVENT_INFO& info() const {
      return *reinterpret_cast<const TRACE_EVENT_INFO*>(buffer.data());
    }
  };

  // Returns the cached schema for the record's provider, id, version, opcode and task, asking TDH
  // on first sight. The pointer stays valid as long as this Schemas, since std::map never moves
  // its elements.
  base::Result<const Schema*> of(const EVENT_RECORD& record) {
    const EVENT_DESCRIPTOR& d = record.EventHeader.EventDescriptor;
    Key key{};
    std::memcpy(key.provider, &record.EventHeader.ProviderId, sizeof key.provider);
    key.id = d.Id;
    key.version = d.Version;
    key.opcode = d.Opcode;
    key.task = d.Task;
    if (auto it = known_.find(key); it != known_.end()) return &it->second;
    if (!tdhGetEventInformation) return tdhGetEventInformation.missing();
    auto* event = const_cast<EVENT_RECORD*>(&record);
    ULONG size = 0;
    // The first call has no buffer and only learns the size through ERROR_INSUFFICIENT_BUFFER. The
    // loop then allocates and asks again, at most four times if the size keeps growing.
    ULONG rc = tdhGetEventInformation(event, 0, nullptr, nullptr, &size);
    Schema schema;
    for (int tries = 0; rc == ERROR_INSUFFICIENT_BUFFER && tries < 4; ++tries) {
      // Rounded up to 8-byte words for alignment: a size of 13 gives 2 words, 16 bytes.
      schema.buffer.assign((size + 7) / 8, 0);
      rc = tdhGetEventInformation(event, 0, nullptr,
                                  reinterpret_cast<TRACE_EVENT_INFO*>(schema.buffer.data()), &size);
    }
    // Failures are not cached, so the next event of the same kind asks TDH again.
    if (rc != ERROR_SUCCESS) return win::systemError("TdhGetEventInformation", rc);
    schema.size = size;
    return &known_.emplace(key, std::move(schema)).first->second;
  }

 private:
  // Version and opcode are part of the key, so each version of an event keeps its own schema.
  struct Key {
    uint8_t provider[16];
    uint16_t id, task;
    uint8_t version, opcode;
    bool operator<(const Key& o) const {
      const int c = std::memcmp(provider, o.provider, sizeof provider);
      if (c != 0) return c < 0;
      return std::tie(id, task, version, opcode) < std::tie(o.id, o.task, o.version, o.opcode);
    }
  };
  std::map<Key, Schema> known_;
};

// One event as the system delivers it, for the time of the handler's call.
class RecordEvent : public TraceEvent {
 public:
  // Holds references to the record and the shared schemas, so it must not outlive the callback.
  // The provider GUID is converted once, up front.
  RecordEvent(const EVENT_RECORD& record, Schemas& schemas)
      : record_(record), schemas_(schemas), provider_(win::guidOf(record.EventHeader.ProviderId)) {}

  const Guid& providerId() const override { return provider_; }
  uint16_t eventId() const override { return record_.EventHeader.EventDescriptor.Id; }
  uint8_t level() const override { return record_.EventHeader.EventDescriptor.Level; }
  uint64_t keyword() const override { return record_.EventHeader.EventDescriptor.Keyword; }
  uint32_t processId() const override { return record_.EventHeader.ProcessId; }

  base::Result<std::string> property(std::string_view name) const override {
    // The schema is fetched and cached on the first property read for a kind of event; events
    // whose properties are never read cost no TDH call.
    base::Result<const Schemas::Schema*> schema = schemas_.of(record_);
    if (!schema) return base::errorf("property %q: %w", name, schema.error());
    base::Result<std::string> text =
        win::traceProperty(record_, (*schema)->info(), (*schema)->size, name);
    // Only a successful FileName read from the kernel file provider is rewritten; every other
    // property returns as TDH gave it.
    if (text && name == "FileName" && provider_ == kKernelFileProvider) {
      return win::systemLongKernelFileName(*text);
    }
    return text;
  }

 private:
  const EVENT_RECORD& record_;
  Schemas& schemas_;
  Guid provider_;
};

// What the consumer and its processing thread share; the thread keeps it
// alive when a close stops waiting for it.
struct Processing {
  // Once a stop is requested, the callback drops events, but ProcessTrace keeps running until the
  // trace is closed.
  std::stop_token cancel;
  TraceEventHandler handler;
  Schemas schemas;
};

// Runs on the processing thread for each event; UserContext is the Processing that start set as
// the log file's Context.
void WINAPI onEventRecord(PEVENT_RECORD record) {
  auto* p = static_cast<Processing*>(record->UserContext);
  if (p == nullptr || p->cancel.stop_requested()) return;
  // Nothing may leave through the system's frames.
  try {
    RecordEvent event(*record, p->schemas);
    (void)p->handler(event);
  } catch (...) {
  }
}

// Allocated in start and owned by the new thread. Its shared_ptr keeps the callback's Processing
// alive even after the Consumer is destroyed.
struct ThreadStart {
  std::shared_ptr<Processing> processing;
  TRACEHANDLE trace;
};

DWORD WINAPI processingThread(void* arg) {
  // Taking ownership at once frees the record when the thread returns, and keeps Processing alive
  // until processTrace has returned.
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
  TRACEHANDLE trace = start->trace;
  // Returns once the trace is closed or the session stops.
  (void)processTrace(&trace, 1, nullptr, nullptr);
  return 0;
}

class Consumer : public TraceConsumer {
 public:
  Consumer(std::stop_token cancel, std::string session, TraceEventHandler handler)
      : session_(win::wide(session)), processing_(std::make_shared<Processing>()) {
    processing_->cancel = std::move(cancel);
    processing_->handler = std::move(handler);
  }

  // Duration 0 means an unbounded wait. On the processing thread itself the close is skipped,
  // since that thread would wait for its own end.
  ~Consumer() override {
    if (thread_ && threadId_ != ::GetCurrentThreadId()) (void)close(base::Duration(0));
  }

  // All three calls are checked before opening, so no trace is opened that could not be processed
  // or closed.
  base::Result<void> start() override {
    if (started_) return base::Error("consumer already started");
    if (!openTrace) return openTrace.missing();
    if (!processTrace) return processTrace.missing();
    if (!closeTrace) return closeTrace.missing();
    EVENT_TRACE_LOGFILEW logfile{};
    logfile.LoggerName = session_.data();
    logfile.ProcessTraceMode = PROCESS_TRACE_MODE_REAL_TIME | PROCESS_TRACE_MODE_EVENT_RECORD;
    logfile.EventRecordCallback = onEventRecord;
    logfile.Context = processing_.get();
    const TRACEHANDLE trace = openTrace(&logfile);
    if (trace == kNoTrace) return win::lastError("OpenTraceW");
    // The thread takes ownership of start. If CreateThread fails, it is deleted here and the trace
    // closed, leaving the consumer unstarted so start can be tried again.
    auto* start = new ThreadStart{processing_, trace};
    DWORD id = 0;
    HANDLE thread = ::CreateThread(nullptr, 0, processingThread, start, 0, &id);
    if (thread == nullptr) {
      base::Error err = win::lastError("CreateThread");
      delete start;
      (void)closeTrace(trace);
      return err;
    }
    // started_ is never cleared, so a closed consumer cannot be started a second time.
    started_ = true;
    trace_ = trace;
    thread_.reset(thread);
    threadId_ = id;
    return base::success();
  }

  // Closing the trace makes ProcessTrace return, and then the thread is awaited. trace_ is reset
  // whether CloseTrace succeeds or not, so a close retried after a timeout only waits again.
  base::Result<void> close(base::Duration timeout) override {
    if (!thread_) return base::success();
    if (threadId_ == ::GetCurrentThreadId()) {
      return base::Error("close called from the processing thread");
    }
    if (trace_ != kNoTrace) {
      // ERROR_CTX_CLOSE_PENDING: closed once the buffers at hand are done.
      const ULONG rc = closeTrace(trace_);
      trace_ = kNoTrace;
      if (rc != ERROR_SUCCESS && rc != kErrorCtxClosePending) {
        return win::systemError("CloseTrace", rc);
      }
    }
    // count() divided by 1000000 gives milliseconds, plus one and capped below INFINITE: for
    // example 1500000000 gives 1501 ms. Zero or less waits without limit.
    const DWORD wait =
        timeout.count() <= 0
            ? INFINITE
            : static_cast<DWORD>(std::min(timeout.count() / 1000000 + 1, int64_t{INFINITE - 1}));
    if (::WaitForSingleObject(thread_.get(), wait) != WAIT_OBJECT_0) {
      return base::errorf("trace consumer did not end within %v", timeout);
    }
    // thread_ is released only once the thread has ended, which marks the consumer closed for the
    // destructor and for later calls.
    thread_.reset();
    return base::success();
  }

 private:
  std::wstring session_;
  std::shared_ptr<Processing> processing_;
  bool started_ = false;
  TRACEHANDLE trace_ = kNoTrace;
  win::UniqueHandle thread_;
  // Compared with the caller's thread so that a close from inside the handler is refused.
  DWORD threadId_ = 0;
};

// The consumer keeps only the session's name, so it can outlive the session object.
class WindowsEventTracing : public EventTracing {
 public:
  std::unique_ptr<TraceSession> newRealTimeSession(std::string_view name) override {
    return std::make_unique<Session>(name);
  }
  std::unique_ptr<TraceConsumer> newRealTimeConsumer(std::stop_token cancel, TraceSession& session,
                                                     TraceEventHandler handler) override {
    return std::make_unique<Consumer>(std::move(cancel), session.name(), std::move(handler));
  }
};

}  // namespace

EventTracing& systemEventTracing() {
  static WindowsEventTracing tracing;
  return tracing;
}

}  // namespace platform
