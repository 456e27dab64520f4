/*
 * Checks parseCommandLine, called as the program "/opt/p/agent" with the base folder "/opt/p". It
 * covers the defaults derived from the base folder, the accepted option forms, where option
 * parsing stops, and the exit status and output for help and bad input. Cases sit in tables run in
 * a loop, each under SCOPED_TRACE so a failure names its case. The last test checks how usageText
 * quotes a default.
 */
#include "agent/command_line.h"

#include <gtest/gtest.h>

namespace agent {
namespace {

// The exact usage text for the base folder "/opt/p": options in alphabetical order, each default
// shown in quotes. Help prints only this text; each error prints its message line and then this
// text.
const char* const kUsage =
    "Usage of /opt/p/agent:\n"
    "  -addr string\n"
    "    \taddress to listen on (default \"127.0.0.1:8787\")\n"
    "  -model string\n"
    "    \tpath to URL model file (default \"/opt/p/model.bin\")\n"
    "  -pdf-memory-share int\n"
    "    \tpercent of the machine's memory (or of the agent's control-group limit) that the PDF "
    "workers may hold together (default 25)\n"
    "  -policy string\n"
    "    \tpath to policy config file (default \"/opt/p/policy.json\")\n"
    "  -refdata-dir string\n"
    "    \tdirectory containing hot-reloadable PDF refdata files (default \"/opt/p/refdata\")\n";

CommandLine parse(std::vector<std::string> args) {
  return parseCommandLine("/opt/p/agent", args, "/opt/p");
}

TEST(CommandLine, DefaultsLieInTheBaseFolder) {
  auto cl = parse({});
  EXPECT_FALSE(cl.exitStatus.has_value());
  // The four listed fields are the model path, the policy path, the listen address and the refdata
  // folder, in that order.
  EXPECT_EQ(cl.cfg, (agentConfig{"/opt/p/model.bin", "/opt/p/policy.json", "127.0.0.1:8787",
                                 "/opt/p/refdata"}));
  // A base folder of "." gives bare names.
  auto dot = parseCommandLine("agent", {}, ".");
  // Names joined to "." carry no "./" prefix.
  EXPECT_EQ(dot.cfg.modelPath, "model.bin");
  EXPECT_EQ(dot.cfg.dataDir, "refdata");
}

TEST(CommandLine, OptionForms) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    agentConfig want;
    std::vector<std::string> rest;
  };
  const agentConfig d{"/opt/p/model.bin", "/opt/p/policy.json", "127.0.0.1:8787", "/opt/p/refdata"};
  // Each wanted config is the defaults with one change applied, so a case states only what
  // differs.
  auto with = [&](auto f) {
    agentConfig c = d;
    f(c);
    return c;
  };
  // Parsing stops at the first argument that is not an option, and a lone dash counts as one; both
  // stay in rest. A "--" also stops parsing but is itself dropped from rest. An option's next
  // argument is taken as its value even when it starts with a dash.
  const Case cases[] = {
      {"value as the next argument",
       {"-model", "m.onnx"},
       with([](agentConfig& c) { c.modelPath = "m.onnx"; }),
       {}},
      {"value after an equals sign",
       {"-policy=p.json"},
       with([](agentConfig& c) { c.policyPath = "p.json"; }),
       {}},
      {"two dashes",
       {"--addr", "127.0.0.1:9"},
       with([](agentConfig& c) { c.addr = "127.0.0.1:9"; }),
       {}},
      {"two dashes and equals",
       {"--refdata-dir=/r"},
       with([](agentConfig& c) { c.dataDir = "/r"; }),
       {}},
      {"empty value", {"-addr="}, with([](agentConfig& c) { c.addr = ""; }), {}},
      {"value that looks like an option",
       {"-model", "-policy"},
       with([](agentConfig& c) { c.modelPath = "-policy"; }),
       {}},
      {"equals inside the value", {"-addr=a=b"}, with([](agentConfig& c) { c.addr = "a=b"; }), {}},
      {"last one wins",
       {"-addr", "a", "-addr", "b"},
       with([](agentConfig& c) { c.addr = "b"; }),
       {}},
      {"a percentage",
       {"-pdf-memory-share", "50"},
       with([](agentConfig& c) { c.pdfMemoryShare = 50; }),
       {}},
      {"a percentage after an equals sign",
       {"--pdf-memory-share=100"},
       with([](agentConfig& c) { c.pdfMemoryShare = 100; }),
       {}},
      {"first non-option ends the options", {"x", "-model", "m"}, d, {"x", "-model", "m"}},
      {"a lone dash ends the options", {"-", "-model", "m"}, d, {"-", "-model", "m"}},
      {"double dash ends the options",
       {"-addr", "a", "--", "-model", "m"},
       with([](agentConfig& c) { c.addr = "a"; }),
       {"-model", "m"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cl = parse(c.args);
    // On an unexpected exit the parser's output is printed to show why.
    EXPECT_FALSE(cl.exitStatus.has_value()) << cl.output;
    EXPECT_EQ(cl.cfg, c.want);
    EXPECT_EQ(cl.rest, c.rest);
  }
}

TEST(CommandLine, UsageAndErrors) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string output;
  };
  // Help exits 0 with the usage alone, even with a value or after a good option. Errors exit 2
  // with one message line followed by the usage. The first error ends parsing, so a later -h is
  // never seen. An unknown name is reported with one dash whatever number of dashes was typed.
  const Case cases[] = {
      {"-h", {"-h"}, 0, kUsage},
      {"-help", {"-help"}, 0, kUsage},
      {"--help with a value", {"--help=1"}, 0, kUsage},
      {"help after a good option", {"-addr", "a", "-h"}, 0, kUsage},
      {"unknown option",
       {"-port", "1"},
       2,
       std::string("flag provided but not defined: -port\n") + kUsage},
      {"unknown option with a value",
       {"--verbose=true"},
       2,
       std::string("flag provided but not defined: -verbose\n") + kUsage},
      {"missing value", {"-model"}, 2, std::string("flag needs an argument: -model\n") + kUsage},
      {"three dashes", {"---model"}, 2, std::string("bad flag syntax: ---model\n") + kUsage},
      {"name begins with equals", {"-=x"}, 2, std::string("bad flag syntax: -=x\n") + kUsage},
      {"error stops before a later help",
       {"-x", "-h"},
       2,
       std::string("flag provided but not defined: -x\n") + kUsage},
      {"a share that is no integer",
       {"-pdf-memory-share", "25%"},
       2,
       std::string("invalid value \"25%\" for flag -pdf-memory-share: parse error\n") + kUsage},
      {"a share of none",
       {"-pdf-memory-share=0"},
       2,
       std::string("invalid value \"0\" for flag -pdf-memory-share: not a percentage from 1 to "
                   "100\n") +
           kUsage},
      {"a share past the whole",
       {"-pdf-memory-share", "101"},
       2,
       std::string("invalid value \"101\" for flag -pdf-memory-share: not a percentage from 1 "
                   "to 100\n") +
           kUsage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cl = parse(c.args);
    // ASSERT ends the case before *exitStatus would read an empty optional.
    ASSERT_TRUE(cl.exitStatus.has_value());
    EXPECT_EQ(*cl.exitStatus, c.status);
    EXPECT_EQ(cl.output, c.output);
  }
}

TEST(CommandLine, UsageQuotesTheDefaults) {
  // The base folder holds a double quote. Once the C++ escapes are read, the expected text is
  // /tmp/we\"ird dir/model.bin inside quotes, so the quote in the path is escaped with a
  // backslash.
  const std::string usage = usageText("a", defaultConfig("/tmp/we\"ird dir"));
  EXPECT_NE(usage.find("(default \"/tmp/we\\\"ird dir/model.bin\")"), std::string::npos) << usage;
}

}  // namespace
}  // namespace agent
