// The PDF worker process: scores the documents the agent sends it, one at a
// time, with the same scorePDFBytes the agent would run, and answers each
// with its verdict; the log lines it writes meanwhile go to the agent.
//
//   pelagrin-pdf-worker PARENT-PID MEMORY-CAP
//
// Descriptor 3 is its socket to the agent, descriptor 4 the write end of
// its crash pipe. It ends when the agent closes the socket, and with the
// agent (the parent-death signal).
#pragma once

#include <functional>

#include "pdf/scoring.h"

namespace pdf::worker {

// The descriptors the agent gives a worker.
inline constexpr int kWorkerSocketFd = 3;
inline constexpr int kWorkerCrashFd = 4;

struct WorkerEntry {
  // Runs once after the libraries are loaded and before the sandbox.
  std::function<void()> setup;
  // What the worker scores each document with (the test entry adds units
  // of its own); the worker puts in its own observers and each job's text
  // threads.
  Pipeline pipeline;
};

// The worker's main; returns the process's exit status.
int runPDFWorker(int argc, char** argv, const WorkerEntry& entry = {});

}  // namespace pdf::worker
