#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and runs
# every test. The build's parallelism: CMAKE_BUILD_PARALLEL_LEVEL, every core when unset; the
# tests': CTEST_PARALLEL_LEVEL, one job more than the cores when unset. The suites of two linked
# units and of bound devices spend most of their wall time waiting on their peers; each runs its
# processes side by side in one test (tests/together.sh), which uses some of a core, so the one
# job more keeps every core busy while such a test holds a job.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake --preset asan >/dev/null
cmake --build --preset asan -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
export QT_QPA_PLATFORM=offscreen
ctest --preset asan -j "${CTEST_PARALLEL_LEVEL:-$(( $(nproc) + 1 ))}"
