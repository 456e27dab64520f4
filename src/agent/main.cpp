// pelagrin-agent: the local scoring agent.
#include <string>
#include <vector>

#include "agent/process_entry.h"
#include "platform/service_control.h"

// Hands the whole argument list, program name included, and the system's service control to
// runMain.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return agent::runMain(args, platform::systemServiceControl());
}
