#!/bin/bash
# The live window's processor share, as --stats reports it, under a virtual X display of
# its own (1280x1024, so the window is 960x720) with SDL's dummy sound driver unless
# SDL_AUDIODRIVER says otherwise. Given two programs it runs them by turns, so that a
# machine's load falls on both alike; each run also shows the threads' shares and the X
# server's.
#
#   window_cpu.sh [-s SECONDS] [-r ROUNDS] INTRO [OTHER_INTRO] [-- INTRO_OPTIONS...]
#
# e.g. app/intro/live/bench/window_cpu.sh -s 30 -r 3 before/intro build/app/intro/intro
set -u
seconds=30 rounds=3
while getopts "s:r:" o; do
  case $o in
    s) seconds=$OPTARG ;;
    r) rounds=$OPTARG ;;
    *) echo "usage: $0 [-s SECONDS] [-r ROUNDS] INTRO [OTHER_INTRO] [-- OPTIONS...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
programs=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do programs+=("$1"); shift; done
[ "${1:-}" = "--" ] && shift
[ ${#programs[@]} -ge 1 ] || { echo "usage: $0 [-s SECONDS] [-r ROUNDS] INTRO [OTHER_INTRO] [-- OPTIONS...]" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "window_cpu.sh: Xvfb is not installed" >&2; exit 1; }

work=$(mktemp -d) || exit 1
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 2> "$work/xvfb.log" &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "window_cpu.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")" SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
tick=$(getconf CLK_TCK)
ticks() { awk '{ sub(/.*\) /, ""); print $12 + $13 }' "$1"; }  # utime + stime

for round in $(seq "$rounds"); do
  for program in "${programs[@]}"; do
    x0=$(ticks /proc/$server/stat)
    "$program" --stats --end-screen none "$@" 2> "$work/err" &
    pid=$!
    sleep "$seconds"
    threads=""
    for t in /proc/$pid/task/*; do
      threads+=$(printf " %s %.2fs" "$(cat "$t/comm")" "$(echo "$(ticks "$t/stat") / $tick" | bc -l)")
    done
    kill -TERM $pid
    wait $pid
    x1=$(ticks /proc/$server/stat)
    printf "%d %s: %s | underruns %s | threads%s | X server %.2fs\n" "$round" "$program" \
      "$(grep -o 'processor.*' "$work/err")" \
      "$(grep -o '[0-9]\+ underruns' "$work/err" | cut -d' ' -f1)" "$threads" \
      "$(echo "($x1 - $x0) / $tick" | bc -l)"
  done
done
