#!/usr/bin/env bash
# The release INTRO.EXE as a user runs it: in DOSBox under Xvfb, Esc held after a few seconds
# of the show; the program must end with return code 4, and (where ImageMagick is installed)
# the screen shown just before must be the show, not a black one. Exit 77 (skipped) when the
# program, DOSBox, Xvfb or xdotool is missing.
set -uo pipefail
exe="$1"
work="$2"
here="$(cd "$(dirname "$0")" && pwd)"
[[ -f "$exe" ]] || { echo "SKIP: $exe not built (needs clang and lld)"; exit 77; }
for tool in dosbox Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed"; exit 77; }
done
rm -rf "$work"
mkdir -p "$work"
cp "$exe" "$work/INTRO.EXE"
printf '@echo off\r\nINTRO.EXE\r\nif errorlevel 5 goto other\r\nif errorlevel 4 goto four\r\n:other\r\necho other>RC.TXT\r\ngoto end\r\n:four\r\necho 4>RC.TXT\r\n:end\r\n' >"$work/RUN.BAT"

source "$here/xvfb_lib.sh"
xvfb_start || exit 1
DISPLAY="$xvfb_display" SDL_AUDIODRIVER=dummy dosbox -conf "$here/dosbox.conf" -c "mount c \"$work\"" -c "c:" \
  -c "call RUN.BAT" -c "exit" >"$work/dosbox.log" 2>&1 &
dosbox_pid=$!
xvfb_children+=("$dosbox_pid")
# The show is on once the screen has more than a few colours (wait up to 20 s on a busy host).
colours=""
if command -v import >/dev/null; then
  for _ in $(seq 40); do
    sleep 0.5
    DISPLAY="$xvfb_display" import -window root "$work/show.png" 2>/dev/null || continue
    colours="$(convert "$work/show.png" -crop 640x400+0+0 -format '%k' info: 2>/dev/null)"
    [[ "${colours:-0}" -gt 8 ]] && break
  done
else
  sleep 4
fi
for _ in 1 2 3; do
  xvfb_hold_key Escape
  for _ in $(seq 30); do kill -0 "$dosbox_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$dosbox_pid" 2>/dev/null || break
done
rc="$(tr -d '\r\n ' <"$work/RC.TXT" 2>/dev/null)"
echo "colours on screen during the show: ${colours:-not looked at}; return code: ${rc:-none}"
[[ "$rc" == 4 && ( -z "$colours" || "$colours" -gt 8 ) ]] && { echo PASS; exit 0; }
echo FAIL
exit 1
