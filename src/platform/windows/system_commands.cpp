// System commands on Windows: "NAME.exe" from the facility's folder (the
// system folder for this machine's), in a job of its own so that the limit
// ends whatever it started too.
#include "platform/system_commands.h"

#include <algorithm>

#include "base/format.h"
#include "platform/windows/error_text.h"
#include "platform/windows/process_launch.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win32.h"
#include "platform/windows_command_line.h"

namespace platform {

namespace {

base::Error notStarted(std::string_view name, std::string_view why) {
  return base::Error(base::format("exec: %q: cannot be started: %s", name, why),
                     base::Code::kCommandNotStarted);
}

// Refuses anything that names a path: "", "." and "..", and any name holding '/', '\\', ':' or a
// NUL. The view is built with length 4 so that the NUL is one of the characters searched for.
bool bareName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

// Strips trailing separators but keeps a root. "C:\\Windows\\" becomes "C:\\Windows", while "C:\\"
// (size 3, colon second) and "\\" (size 1) stay as they are.
std::string withoutTrailingSeparators(std::string folder) {
  while (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/') &&
         !(folder.size() == 3 && folder[1] == ':')) {
    folder.pop_back();
  }
  return folder;
}

std::string systemFolder() {
  wchar_t buf[MAX_PATH];
  const UINT n = ::GetSystemDirectoryW(buf, MAX_PATH);
  // Empty when the call fails (0), or when the path does not fit and the call returns the size it
  // needs instead. An empty folder makes every command fail as not started.
  return n == 0 || n >= MAX_PATH ? std::string() : win::narrow(std::wstring_view(buf, n));
}

class FolderCommands final : public SystemCommands {
 public:
  FolderCommands(std::string folder, const base::Clock& clock)
      : folder_(withoutTrailingSeparators(std::move(folder))), clock_(clock) {}

  base::Result<std::string> output(std::string_view name, const std::vector<std::string>& args,
                                   base::Duration limit) override {
    if (folder_.empty()) return notStarted(name, "no system folder is set");
    if (!bareName(name)) return notStarted(name, "not a command name");
    std::string file(name);
    // Only a name with no dot gets ".exe": "ping" runs "ping.exe", while "x.com" is run as given.
    if (file.find('.') == std::string::npos) file += ".exe";
    // Only a root kept by withoutTrailingSeparators still ends in a separator. "C:\\" joins as
    // "C:\\ping.exe" and "C:\\Windows" as "C:\\Windows\\ping.exe".
    const std::string sep = folder_.back() == '\\' || folder_.back() == '/' ? "" : "\\";
    return run(folder_ + sep + file, args, limit);
  }

 private:
  base::Result<std::string> run(const std::string& path, const std::vector<std::string>& args,
                                base::Duration limit) {
    auto startError = [&](const base::Error& cause) {
      return base::Error(base::format("fork/exec %s: %s", path, cause.message()),
                         base::Code::kCommandNotStarted);
    };
    HANDLE readRaw = nullptr, writeRaw = nullptr;
    if (!::CreatePipe(&readRaw, &writeRaw, nullptr, 0)) {
      return base::errorf("pipe: %s", win::systemErrorText(::GetLastError()));
    }
    win::UniqueHandle readEnd(readRaw), writeEnd(writeRaw);
    // The child gets an inheritable copy of the write end. Our own write end is closed before
    // launching, so that once the copy is closed too, the child's handle is the only writer. The
    // read end then fails when the child and whatever inherited it have gone.
    auto childOut = win::inheritableCopy(writeEnd.get());
    auto input = win::nullDevice(false);
    auto error = win::nullDevice(true);
    auto job = win::killOnCloseJob();
    // The first of the four that failed is reported, and handles already made are closed by their
    // owners.
    for (const base::Result<win::UniqueHandle>* r : {&childOut, &input, &error, &job}) {
      if (!*r) return startError(r->error());
    }
    writeEnd.reset();
    std::vector<std::string> argv{path};
    argv.insert(argv.end(), args.begin(), args.end());
    win::Launch launch;
    launch.application = win::wide(path);
    launch.commandLine = win::wide(joinCommandLine(argv));
    launch.input = input->get();
    launch.output = childOut->get();
    launch.error = error->get();
    launch.creationFlags = CREATE_NO_WINDOW;
    launch.job = job->get();
    auto started = win::launchProcess(launch);
    childOut->reset();  // the child's copy is the pipe's only writer now
    if (!started) return startError(started.error());

    // The deadline is taken on the monotonic clock, so changes to the wall clock neither shorten
    // nor lengthen the limit.
    const int64_t deadline = clock_.monoNanos() + limit.count();
    std::string out;
    bool eof = false;
    for (;;) {
      const int64_t remaining = deadline - clock_.monoNanos();
      // At the deadline the whole job is ended, including anything the command started, and the
      // process is waited for before the error returns.
      if (remaining <= 0) {
        ::TerminateJobObject(job->get(), 1);
        ::WaitForSingleObject(started->process.get(), INFINITE);
        return base::Error("context deadline exceeded", base::Code::kDeadlineExceeded);
      }
      // Short slices, so that the limit is checked against the clock often.
      const DWORD sliceMs = static_cast<DWORD>(std::clamp<int64_t>(remaining / 1'000'000, 1, 20));
      if (!eof) {
        DWORD avail = 0;
        if (!::PeekNamedPipe(readEnd.get(), nullptr, 0, nullptr, &avail, nullptr)) {
          eof = true;  // every writer has gone
          continue;
        }
        if (avail == 0) {
          ::WaitForSingleObject(started->process.get(), sliceMs);
          continue;
        }
        char buf[4096];
        DWORD n = 0;
        if (!::ReadFile(readEnd.get(), buf, std::min<DWORD>(avail, sizeof buf), &n, nullptr)) {
          eof = true;
          continue;
        }
        // Output past kCommandOutputCap is still read but dropped, so the child is never held on a
        // full pipe.
        const size_t room = kCommandOutputCap - std::min(out.size(), kCommandOutputCap);
        out.append(buf, std::min<size_t>(n, room));
        continue;
      }
      // Once the pipe is at its end, only the process's exit (or the deadline) ends the loop.
      if (::WaitForSingleObject(started->process.get(), sliceMs) == WAIT_OBJECT_0) break;
    }
    DWORD code = 0;
    ::GetExitCodeProcess(started->process.get(), &code);
    // Any exit code but 0 is an error, and the captured output is then not returned.
    if (code != 0) {
      return base::Error(base::format("exit status %d", code), base::Code::kCommandExitStatus);
    }
    return out;
  }

  const std::string folder_;
  const base::Clock& clock_;
};

}  // namespace

std::shared_ptr<SystemCommands> newFolderCommands(std::string folder, const base::Clock& clock) {
  return std::make_shared<FolderCommands>(std::move(folder), clock);
}

SystemCommands& systemCommands() {
  static const std::shared_ptr<SystemCommands> commands =
      newFolderCommands(systemFolder(), base::systemClock());
  return *commands;
}

}  // namespace platform
