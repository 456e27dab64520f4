// Requests nested as deep as the JSON reader accepts, served by the agent's
// connection threads on their small stacks.
#include <gtest/gtest.h>

#include "e2e_common.h"

namespace e2e {
namespace {

// The reader's nesting limit.
constexpr int kMaxDepth = 10000;

class DeepRequest : public SharedAgentSuite<DeepRequest> {};

// One number inside arrays nested `depth` deep.
std::string nestedArrays(int depth) {
  return std::string(depth, '[') + "1" + std::string(depth, ']');
}

TEST_F(DeepRequest, DeepestAcceptedBodiesAreAnswered) {
  struct Case {
    const char* name;
    const char* path;
    std::string body;
    int status;
  };
  const Case cases[] = {
      {"/score, page-report field", "/score",
       R"({"url":"https://login.example.org/","signals":{"forms":)" + nestedArrays(kMaxDepth - 2) +
           "}}",
       200},
      {"/score, unknown page-report member", "/score",
       R"({"url":"https://login.example.org/","signals":{"x":)" + nestedArrays(kMaxDepth - 2) +
           "}}",
       200},
      {"/siem/event", "/siem/event", R"({"event":"block","x":)" + nestedArrays(kMaxDepth - 1) + "}",
       200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpAnswer a = http(port(), "POST", c.path, c.body);
    EXPECT_EQ(a.status, c.status) << a.body.substr(0, 200);
    EXPECT_EQ(http(port(), "GET", "/healthz").status, 200);
  }
}

}  // namespace
}  // namespace e2e
