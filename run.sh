#!/usr/bin/env bash
# Sets up what is missing, makes an optimised build in build/release (with
# debug information, so that crash guards log stacks with file and line) and
# starts the agent in the console. Extra arguments go to the agent.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELAGRIN_TESTS=OFF >/dev/null
cmake --build build/release --target pelagrin-agent
exec build/release/src/agent/pelagrin-agent "$@"
