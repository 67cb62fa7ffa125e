#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and runs
# every test. The build's and the tests' parallelism: CMAKE_BUILD_PARALLEL_LEVEL and
# CTEST_PARALLEL_LEVEL, each every core when unset.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake --preset asan >/dev/null
cmake --build --preset asan -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
export QT_QPA_PLATFORM=offscreen
ctest --preset asan -j "${CTEST_PARALLEL_LEVEL:-$(nproc)}"
