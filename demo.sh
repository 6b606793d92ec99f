#!/usr/bin/env bash
# Sets up, builds everything and runs the demonstration on its own generated root folder.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
build=${THELVANE_BUILD:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"
exec "$build/out/bin/thelvane-demo" "$build/demo-root" "$build/out" "$build/fixtures"
