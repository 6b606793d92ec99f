#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang and runs them.
#   tools/fuzz.sh <harness> [seconds]                 one harness, in the foreground
#   tools/fuzz.sh --tous [seconds] [at once] [harness...]
#       every harness of the tree (or those named) for the given time each (default 600),
#       several at once (default: half the processors), then a report: each harness's
#       executions, and every crash, leak, sanitizer report or time-out with its reproducer
#       and the command that replays it. The exit status is 1 when anything was found.
#   tools/fuzz.sh --garder [harness...]
#       the corpus each harness (or those named) grew in build/fuzz/corpus, minimised with what
#       tools/corpus_fuzz/<harness> already keeps, replaces that kept corpus (committed, read
#       by every later run as a read-only corpus beside the seeds).
#   tools/fuzz.sh --couverture [harness...]
#       every harness (or those named) built with clang's coverage, run once over its corpus
#       and seeds; llvm-cov's line coverage of each source file of the harness's folder that
#       the run reached.
# The corpus is kept in build/fuzz/corpus/<harness>; crashes land in build/fuzz/ (one harness)
# or build/fuzz/trouvailles/<harness>/ (--tous), the logs in build/fuzz/journaux/. Seeds kept
# in the tree (a folder named after the harness inside a graines_fuzz/ folder) are read as a
# second, read-only corpus. THELVANE_FUZZ_JOBS caps the build's parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
racine=$PWD
# An undefined-behaviour report stops the run like a crash, so that it leaves its reproducer.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

configurer() {
  ./setup.sh
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTHELVANE_FUZZ=ON -DTHELVANE_TESTS=OFF -DTHELVANE_BENCH=OFF >/dev/null
}

# The seed folders of a harness, one per line: its seeds beside its code, then the corpus that
# the campaigns kept in the tree (tools/corpus_fuzz/<harness>).
graines() {
  find "$racine" -path "$racine/build" -prune -o -type d -path "*/graines_fuzz/$1" -print
  [[ -d $racine/tools/corpus_fuzz/$1 ]] && echo "$racine/tools/corpus_fuzz/$1"
  return 0
}

tous_les_harnais() {
  find "$racine" -path "$racine/build" -prune -o -name '*_fuzz.cpp' -print |
    xargs -n1 basename | sed 's/\.cpp$//' | sort -u
}

if [[ ${1:-} == --couverture ]]; then
  shift
  if (( $# > 0 )); then harnais=("$@"); else mapfile -t harnais < <(tous_les_harnais); fi
  ./setup.sh
  couverture="-fprofile-instr-generate -fcoverage-mapping"
  CC=clang CXX=clang++ cmake -S . -B build/fuzz-couverture -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTHELVANE_FUZZ=ON -DTHELVANE_TESTS=OFF \
    -DTHELVANE_BENCH=OFF -DCMAKE_C_FLAGS="$couverture" -DCMAKE_CXX_FLAGS="$couverture" \
    -DCMAKE_EXE_LINKER_FLAGS="$couverture" -DCMAKE_SHARED_LINKER_FLAGS="$couverture" >/dev/null
  cmake --build build/fuzz-couverture --target "${harnais[@]}" \
    ${THELVANE_FUZZ_JOBS:+-j "$THELVANE_FUZZ_JOBS"}
  cd build/fuzz-couverture
  mkdir -p profils
  for h in "${harnais[@]}"; do
    source=$(find "$racine" -path "$racine/build" -prune -o -name "$h.cpp" -print | head -1)
    dossier=$(dirname "$source")
    mapfile -t dossiers < <(graines "$h")
    corpus=()
    [[ -d ../fuzz/corpus/$h ]] && corpus=("../fuzz/corpus/$h")
    LLVM_PROFILE_FILE="profils/$h.profraw" "out/fuzz/$h" -runs=0 "${corpus[@]}" "${dossiers[@]}" \
      >"profils/$h.log" 2>&1 || true
    llvm-profdata merge -sparse "profils/$h.profraw" -o "profils/$h.profdata"
    mapfile -t lus < <(find "$dossier" -maxdepth 1 -name '*.cpp' ! -name '*_test.cpp' \
                         ! -name '*_fuzz.cpp' ! -name '*_bench.cpp' | sort)
    echo "== $h (corpus: ${corpus[*]:-none} + seeds)"
    llvm-cov report "out/fuzz/$h" -instr-profile="profils/$h.profdata" "${lus[@]}" |
      awk 'NR > 2 && $0 !~ /^-/ && $(NF-3) != "0.00%" {print "   ", $1, "lines", $(NF-3)}' |
      sed "s|$racine/||"
  done
  exit 0
fi

if [[ ${1:-} == --garder ]]; then
  # The corpus a campaign grew (build/fuzz/corpus/<harness>) kept in the tree: merged with the
  # corpus already kept there into the least set of inputs that reaches the same coverage,
  # which replaces it (tools/corpus_fuzz/<harness>, file names the inputs' SHA-1).
  shift
  # From the build's fuzz folder, where the harnesses leave their trace files.
  cd build/fuzz
  mkdir -p journaux
  if (( $# > 0 )); then harnais=("$@"); else
    mapfile -t harnais < <(find corpus -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort)
  fi
  for h in "${harnais[@]}"; do
    [[ -x out/fuzz/$h && -d corpus/$h ]] || continue
    garde=$racine/tools/corpus_fuzz/$h
    nouveau=$(mktemp -d)
    mkdir -p "$garde"
    "out/fuzz/$h" -merge=1 -timeout=25 -rss_limit_mb=2048 "$nouveau" "$garde" "corpus/$h" \
      >"journaux/$h.garder.log" 2>&1 || {
      echo "$h: merge failed, see build/fuzz/journaux/$h.garder.log"; rm -rf "$nouveau"; continue; }
    find "$garde" -maxdepth 1 -type f -delete
    mv "$nouveau"/* "$garde"/ 2>/dev/null || true
    rm -rf "$nouveau"
    echo "$h: $(find "$garde" -type f | wc -l) inputs kept"
  done
  exit 0
fi

if [[ ${1:-} != --tous ]]; then
  harness=$1 seconds=${2:-60}
  configurer
  cmake --build build/fuzz --target "$harness" ${THELVANE_FUZZ_JOBS:+-j "$THELVANE_FUZZ_JOBS"}
  mkdir -p "build/fuzz/corpus/$harness"
  mapfile -t dossiers < <(graines "$harness")
  cd build/fuzz
  exec "out/fuzz/$harness" -max_total_time="$seconds" "corpus/$harness" "${dossiers[@]}"
fi

shift
seconds=${1:-600}
ensemble=${2:-$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))}
shift $(( $# >= 2 ? 2 : $# ))
if (( $# > 0 )); then
  harnais=("$@")
else
  mapfile -t harnais < <(tous_les_harnais)
fi
configurer
cmake --build build/fuzz --target "${harnais[@]}" ${THELVANE_FUZZ_JOBS:+-j "$THELVANE_FUZZ_JOBS"}

cd build/fuzz
mkdir -p journaux
lancer() {
  local h=$1
  mkdir -p "corpus/$h" "trouvailles/$h"
  rm -f "trouvailles/$h"/*
  local dossiers
  mapfile -t dossiers < <(graines "$h")
  # -fork 0 and one process per harness: a crash ends that harness's run and is reported.
  "out/fuzz/$h" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
    -artifact_prefix="trouvailles/$h/" -print_final_stats=1 \
    "corpus/$h" "${dossiers[@]}" >"journaux/$h.log" 2>&1 || true
}
en_cours=0
for h in "${harnais[@]}"; do
  lancer "$h" &
  en_cours=$((en_cours + 1))
  if (( en_cours >= ensemble )); then
    wait -n || true
    en_cours=$((en_cours - 1))
  fi
done
wait || true

trouve=0
printf '%-32s %12s %8s  %s\n' harness executions corpus verdict
for h in "${harnais[@]}"; do
  journal="journaux/$h.log"
  executions=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$journal" | grep -o '[0-9]*$' |
               tail -1 || true)
  [[ -z $executions ]] && executions=$(grep -o '^#[0-9]*' "$journal" | tail -1 | tr -d '#' || true)
  taille=$(find "corpus/$h" -type f | wc -l)
  mapfile -t fichiers < <(find "trouvailles/$h" -type f 2>/dev/null | sort)
  if (( ${#fichiers[@]} == 0 )) && ! grep -q 'ERROR: \(AddressSanitizer\|LeakSanitizer\|libFuzzer\)\|runtime error:' "$journal"; then
    verdict=propre
  else
    trouve=1
    verdict="FAUTE: $(grep -m1 -o 'ERROR: [A-Za-z]*: [^ ]*\|runtime error: .*\|ALARM: .*\|out-of-memory.*' "$journal" || echo voir le journal)"
  fi
  printf '%-32s %12s %8s  %s\n' "$h" "${executions:-?}" "$taille" "$verdict"
  for f in "${fichiers[@]}"; do
    echo "    reproducer: build/fuzz/$f"
    echo "    replay:     build/fuzz/out/fuzz/$h build/fuzz/$f"
  done
  [[ $verdict != propre ]] && echo "    log:        build/fuzz/$journal"
done
exit $trouve
