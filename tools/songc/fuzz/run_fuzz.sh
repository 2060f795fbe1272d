#!/bin/sh
# Builds the notation compiler's fuzzer with clang and runs it for SECONDS (default 20) on a
# corpus seeded with the notation reference's worked example and a first song (small songs: a
# mutation of one compiles, plays and prints back in a millisecond or two; the intro's song
# takes a hundred times as long). Exits 0 when nothing crashed, leaked or hung.
#   tools/songc/fuzz/run_fuzz.sh [SECONDS]
# Environment: FUZZ_BUILD (build folder, default build-fuzz-songc), FUZZ_CORPUS (the corpus,
# default $FUZZ_BUILD/corpus), FUZZ_JOBS (parallel fuzzing processes, default 1).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
seconds=${1:-20}
build=${FUZZ_BUILD:-$root/build-fuzz-songc}
corpus=${FUZZ_CORPUS:-$build/corpus}
jobs=${FUZZ_JOBS:-1}

cmake -S "$here" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
mkdir -p "$build/seeds" "$build/artifacts" "$corpus"
# The worked example: the indented lines between its heading and "What it compiles to".
sed -n '/^## Worked example/,/^What it compiles to/s/^    //p' "$root/docs/song-notation.md" \
  >"$build/seeds/example.song"
printf 'instrument lead 0\r\n  carrier sustain on attack 15\r\norder 0 loop*50\r\npattern 0\r\n  00 | C-4 | ins lead | ... | ... | ... | ... | ... | ... | ...\r\n  01 | ... brk | C-4 | ... | ... | ... | ... | ... | ... | ...\r\n' \
  >"$build/seeds/first.song"
# A module of no patterns, which only `allow invalid` writes.
printf 'allow invalid\norder 0 loop*50\n' >"$build/seeds/empty.song"

# -max_len: a few patterns' worth of rows; -timeout: a single input that takes this long
# counts as a hang.
echo "== songc_fuzz for $seconds s"
set +e
if [ "$jobs" -gt 1 ]; then
  cd "$build"  # each job writes its fuzz-N.log here
  "$build/songc_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=20 -rss_limit_mb=2048 \
    -dict="$here/notation.dict" -print_final_stats=1 -artifact_prefix="$build/artifacts/" \
    -jobs="$jobs" -workers="$jobs" "$corpus" "$build/seeds"
else
  "$build/songc_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=20 -rss_limit_mb=2048 \
    -dict="$here/notation.dict" -print_final_stats=1 -artifact_prefix="$build/artifacts/" \
    "$corpus" "$build/seeds"
fi
s=$?
set -e
if [ $s -ne 0 ]; then
  echo "run_fuzz.sh: songc_fuzz found a fault (exit $s); inputs in $build/artifacts" >&2
  exit $s
fi
