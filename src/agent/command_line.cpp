/*
 * Turns the agent's arguments into its start parameters. One table maps each option's name to a
 * string field of agentConfig, so parsing, the usage text and the defaults all work from the same
 * list. Parsing starts from the base folder's defaults and puts what follows the options into
 * `rest`; a help request or a bad option ends parsing with an exit status and the text to print
 * instead.
 */
#include "agent/command_line.h"

#include <array>

#include "base/format.h"
#include "platform/folders.h"

namespace agent {

namespace {

struct Option {
  std::string_view name;
  std::string_view help;
  // Points at the agentConfig field this option sets, read and written through `.*`.
  std::string agentConfig::*field;
};

// In name order, as the usage lists them.
const std::array<Option, 4> kOptions{{
    {"addr", "address to listen on", &agentConfig::addr},
    {"model", "path to URL model file", &agentConfig::modelPath},
    {"policy", "path to policy config file", &agentConfig::policyPath},
    {"refdata-dir", "directory containing hot-reloadable PDF refdata files", &agentConfig::dataDir},
}};

const Option* findOption(std::string_view name) {
  for (const auto& o : kOptions) {
    if (o.name == name) return &o;
  }
  return nullptr;
}

}  // namespace

agentConfig defaultConfig(std::string_view baseDir) {
  agentConfig c;
  c.modelPath = platform::joinPath(baseDir, "model.bin");
  c.policyPath = platform::joinPath(baseDir, "policy.json");
  c.dataDir = platform::joinPath(baseDir, "refdata");
  c.addr = "127.0.0.1:8787";
  return c;
}

std::string usageText(std::string_view program, const agentConfig& defaults) {
  std::string out = base::format("Usage of %s:\n", program);
  for (const auto& o : kOptions) {
    out += base::format("  -%s string\n    \t%s", o.name, o.help);
    const std::string& def = defaults.*o.field;
    if (!def.empty()) out += base::format(" (default %q)", def);
    out += '\n';
  }
  return out;
}

CommandLine parseCommandLine(std::string_view program, const std::vector<std::string>& args,
                             std::string_view baseDir) {
  CommandLine cl;
  const agentConfig defaults = defaultConfig(baseDir);
  cl.cfg = defaults;
  auto fail = [&](std::string message) {
    cl.exitStatus = 2;
    cl.output = message + "\n" + usageText(program, defaults);
    return cl;
  };
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and any argument not starting with a dash end the options and stay in `rest`.
    if (arg.size() < 2 || arg[0] != '-') break;
    size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) {  // "--" ends the options
        ++i;
        break;
      }
    }
    std::string_view name = std::string_view(arg).substr(dashes);
    // Three dashes or a leading '=' is refused: "---x" leaves the name "-x", and "-=v" leaves the
    // name "=v".
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return fail(base::format("bad flag syntax: %s", arg));
    }
    std::optional<std::string_view> value;
    // "--model=m.bin" splits at the first '=' into the name "model" and the value "m.bin"; an
    // empty value after '=' is kept as an empty string.
    if (size_t eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    const Option* o = findOption(name);
    if (o == nullptr) {
      if (name == "help" || name == "h") {
        cl.exitStatus = 0;
        cl.output = usageText(program, defaults);
        return cl;
      }
      return fail(base::format("flag provided but not defined: -%s", name));
    }
    if (!value) {
      if (i + 1 >= args.size()) return fail(base::format("flag needs an argument: -%s", name));
      // The next argument is the value whatever it looks like, so "-addr -model" sets addr to
      // "-model".
      value = args[++i];
    }
    cl.cfg.*(o->field) = std::string(*value);
  }
  cl.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return cl;
}

}  // namespace agent
