#!/bin/sh
# Builds the module fuzzers with clang and runs them for SECONDS in all (default 60, shared
# out evenly) on corpora seeded with small modules and any module files given. Exits 0 when
# nothing crashed, leaked or hung.
#   app/fmplay/fuzz/run_fuzz.sh [SECONDS] [MODULE...]
# Environment: FUZZ_BUILD (build folder, default build-fuzz), FUZZ_CORPUS (folder of the
# corpora, one per target, default $FUZZ_BUILD/corpus), FUZZ_JOBS (parallel fuzzing processes
# per target, default 1), FUZZ_TARGETS (default: all three, fmplay_fuzz, fmplay_fuzz_unchecked
# and fmplay_fuzz_module_file).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
seconds=${1:-60}
[ $# -gt 0 ] && shift
build=${FUZZ_BUILD:-$root/build-fuzz}
corpora=${FUZZ_CORPUS:-$build/corpus}
jobs=${FUZZ_JOBS:-1}
targets=${FUZZ_TARGETS:-fmplay_fuzz fmplay_fuzz_unchecked fmplay_fuzz_module_file}

cmake -S "$here" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
mkdir -p "$build/seeds" "$build/artifacts"
"$build/fmplay_fuzz_seeds" "$build/seeds" "$@"

count=0
for t in $targets; do count=$((count + 1)); done
share=$((seconds / count))
[ "$share" -gt 0 ] || share=1

# -max_len: a module of 13 patterns; longer inputs only grow the corpus. -timeout: a single
# input that takes this long counts as a hang.
status=0
for t in $targets; do
  corpus="$corpora/$t"
  mkdir -p "$corpus"
  echo "== $t for $share s"
  set +e
  if [ "$jobs" -gt 1 ]; then
    "$build/$t" -max_total_time="$share" -max_len=16563 -timeout=20 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" -jobs="$jobs" \
      -workers="$jobs" "$corpus" "$build/seeds"
  else
    "$build/$t" -max_total_time="$share" -max_len=16563 -timeout=20 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" "$corpus" "$build/seeds"
  fi
  s=$?
  set -e
  if [ $s -ne 0 ]; then
    echo "run_fuzz.sh: $t found a fault (exit $s); inputs in $build/artifacts" >&2
    status=$s
  fi
done
exit $status
