/*
 * Runs one agent process from its arguments to its exit status, in a fixed order: base folder, PDF
 * environment, command line, log, and then either the service run or the console run.
 */
#include "agent/process_entry.h"

#include <cstdlib>

#include "agent/command_line.h"
#include "agent/logging.h"
#include "agent/paths.h"
#include "agent/pdf_side.h"
#include "agent/service.h"
#include "agent/startup.h"
#include "base/format.h"
#include "base/log.h"
#include "platform/folders.h"

namespace agent {

namespace {

void writeStderr(std::string_view text) { base::log::stderrSink()->write(text); }

}  // namespace

int runMain(const std::vector<std::string>& argv, platform::ServiceControl& control) {
  std::string baseDir = ".";
  // When the executable's path is unknown, the base folder stays the current one.
  if (auto dir = exeDir()) baseDir = *dir;
  preparePDFSide(baseDir);

  const std::string program = argv.empty() ? std::string("pelagrin-agent") : argv[0];
  const std::vector<std::string> args(argv.empty() ? argv.end() : argv.begin() + 1, argv.end());
  CommandLine cl = parseCommandLine(program, args, baseDir);
  // Usage and bad options are printed before logging is set up, and the run is skipped.
  if (cl.exitStatus) {
    writeStderr(cl.output);
    return *cl.exitStatus;
  }

  bool underServiceManager = false;
  // A failure to tell whether this is a service counts as a console run.
  if (auto isService = control.isService()) underServiceManager = *isService;

  // A failed log setup is itself logged, and the run goes on.
  if (auto logPath = initLogging(!underServiceManager)) {
    base::log::printf("[startup] logging to %s", *logPath);
  } else {
    base::log::printf("[startup] WARNING: file logging unavailable: %v", logPath.error());
  }

  // Each run owns its components and has stopped them when it returns.
  if (underServiceManager) {
    runAsService(control, kServiceName, cl.cfg);
    return 0;
  }
  return runInteractive(cl.cfg);
}

}  // namespace agent
