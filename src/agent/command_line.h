// The agent's start parameters and the command line that gives them.
//
// Options follow Go's flag rules: "-name value", "-name=value", one or two
// dashes; "--" ends the options, as does the first argument that is not an
// option. "-h" and "-help" ask for the usage.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace agent {

// The percent of the memory the agent may count on that its PDF workers may
// hold together, unless the command line sets another.
inline constexpr int kDefaultPDFMemoryShare = 25;

struct agentConfig {
  std::string modelPath;
  std::string policyPath;
  std::string addr;
  std::string dataDir;  // the PDF reference-data folder
  // The percent of the memory the agent may count on that its PDF workers
  // may hold together (1 to 100).
  int pdfMemoryShare = kDefaultPDFMemoryShare;

  bool operator==(const agentConfig&) const = default;
};

struct CommandLine {
  agentConfig cfg;
  // Set when the process is to end at once with this status (0 after the
  // usage was asked for, 2 for a bad option); `output` is then what goes to
  // standard error.
  std::optional<int> exitStatus;
  std::string output;
  // Arguments after the options (not used by the agent).
  std::vector<std::string> rest;
};

// The defaults built from the base folder.
agentConfig defaultConfig(std::string_view baseDir);

// The usage text: "Usage of PROGRAM:" and each option with its help text and
// default, in name order.
std::string usageText(std::string_view program, const agentConfig& defaults);

// Parses `args` (without the program name) onto the defaults of `baseDir`.
CommandLine parseCommandLine(std::string_view program, const std::vector<std::string>& args,
                             std::string_view baseDir);

}  // namespace agent
