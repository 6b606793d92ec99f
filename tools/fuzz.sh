#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang and runs one of them for a while.
#   tools/fuzz.sh <harness> [seconds]      e.g. tools/fuzz.sh zone_memoire_fuzz 300
# The corpus is kept in build/fuzz/corpus/<harness>; crashes land in build/fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
./setup.sh
harness=$1 seconds=${2:-60}
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTHELVANE_FUZZ=ON -DTHELVANE_TESTS=OFF -DTHELVANE_BENCH=OFF >/dev/null
cmake --build build/fuzz --target "$harness"
mkdir -p "build/fuzz/corpus/$harness"
cd build/fuzz
exec "out/fuzz/$harness" -max_total_time="$seconds" "corpus/$harness"
