// The agent's tests (and the end-to-end tests) use the helpers every test
// folder shares.
#pragma once

#include "support/test_support.h"
