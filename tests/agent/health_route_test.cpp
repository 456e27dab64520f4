/*
 * Checks that the health handler answers 200 with body "ok" for any method, path or body,
 * including a lower-case method name.
 */
#include "agent/health_route.h"

#include <gtest/gtest.h>

#include "support/fake_request.h"

namespace agent {
namespace {

using testsupport::FakeRequest;
using testsupport::FakeResponse;

TEST(HealthRoute, AnswersOkToAnyMethod) {
  for (const char* method : {"GET", "POST", "DELETE", "get"}) {
    SCOPED_TRACE(method);
    FakeRequest req(method, "/score", "body");
    FakeResponse w;
    healthHandler(req, w);
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(w.body, "ok");
  }
}

}  // namespace
}  // namespace agent
