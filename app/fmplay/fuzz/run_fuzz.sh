#!/bin/sh
# Builds the module fuzzer with clang and runs it for SECONDS (default 60) on a corpus seeded
# with small modules and any module files given. Exits 0 when nothing crashed, leaked or hung.
#   app/fmplay/fuzz/run_fuzz.sh [SECONDS] [MODULE...]
# Environment: FUZZ_BUILD (build folder, default build-fuzz), FUZZ_CORPUS (corpus folder,
# default $FUZZ_BUILD/corpus), FUZZ_JOBS (parallel fuzzing processes, default 1).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
seconds=${1:-60}
[ $# -gt 0 ] && shift
build=${FUZZ_BUILD:-$root/build-fuzz}
corpus=${FUZZ_CORPUS:-$build/corpus}
jobs=${FUZZ_JOBS:-1}

cmake -S "$here" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
mkdir -p "$corpus" "$build/seeds" "$build/artifacts"
"$build/fmplay_fuzz_seeds" "$build/seeds" "$@"

# -max_len: a module of 13 patterns; longer inputs only grow the corpus. -timeout: a single
# input that takes this long counts as a hang.
set +e
if [ "$jobs" -gt 1 ]; then
  "$build/fmplay_fuzz" -max_total_time="$seconds" -max_len=16563 -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/" -jobs="$jobs" -workers="$jobs" \
    "$corpus" "$build/seeds"
else
  "$build/fmplay_fuzz" -max_total_time="$seconds" -max_len=16563 -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/" "$corpus" "$build/seeds"
fi
status=$?
set -e
if [ $status -ne 0 ]; then
  echo "run_fuzz.sh: the fuzzer found a fault (exit $status); inputs in $build/artifacts" >&2
fi
exit $status
