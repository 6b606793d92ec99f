#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang and runs one of them for a while.
#   tools/fuzz.sh <harness> [seconds]      e.g. tools/fuzz.sh zone_memoire_fuzz 300
# The corpus is kept in build/fuzz/corpus/<harness>; crashes land in build/fuzz/. Seeds kept in
# the tree (a folder named after the harness inside a graines_fuzz/ folder) are read as a second,
# read-only corpus. THELVANE_FUZZ_JOBS caps the build's parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
./setup.sh
harness=$1 seconds=${2:-60}
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTHELVANE_FUZZ=ON -DTHELVANE_TESTS=OFF -DTHELVANE_BENCH=OFF >/dev/null
cmake --build build/fuzz --target "$harness" ${THELVANE_FUZZ_JOBS:+-j "$THELVANE_FUZZ_JOBS"}
mkdir -p "build/fuzz/corpus/$harness"
graines=()
while IFS= read -r -d '' dossier; do graines+=("$dossier"); done \
  < <(find "$PWD" -path "$PWD/build" -prune -o -type d -path "*/graines_fuzz/$harness" -print0)
cd build/fuzz
exec "out/fuzz/$harness" -max_total_time="$seconds" "corpus/$harness" "${graines[@]}"
