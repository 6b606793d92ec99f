#!/usr/bin/env bash
# Compares the dynamic symbols a framework defines with its list of entry points.
set -euo pipefail
lib=$1 list=$2
actual=$(nm -D --defined-only "$lib" | awk '{print $NF}' | grep -v '^_\(init\|fini\|edata\|end\|_bss_start\)$' | sed 's/@.*//' | sort -u)
expected=$(sort -u "$list")
if [ "$actual" != "$expected" ]; then
  echo "exported symbols differ from the entry-point list of $(basename "$lib"):"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
echo "$(echo "$expected" | wc -l) entry points, exactly"
