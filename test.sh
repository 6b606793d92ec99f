#!/usr/bin/env bash
# Sets up, builds (AddressSanitizer + UndefinedBehaviorSanitizer) and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
build=${THELVANE_TEST_BUILD:-build/test}
# The benchmarks are built by the demonstration and benchmark builds only, never here.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTHELVANE_SANITIZE=ON \
  -DTHELVANE_BENCH=OFF >/dev/null
cmake --build "$build"
# Twice as many tests as cores: most of the suite's time is spent waiting on peers it starts
# (a second instance of the application, the card simulator, loopback servers), not computing.
jobs=$(( $(nproc) * 2 ))
ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"
