#!/usr/bin/env bash
# The chip register writes of the DOS program against our log: runs INTROT.EXE in DOSBox under
# Xvfb with DOSBox's raw OPL capture bound to F10 in a mapper file (pressed while the test
# build waits before and after the show), and our virtual PC's intro with --opl-log, and
# compares the two with dos_opl_compare. Exit 77 (skipped) when Xvfb, xdotool, DOSBox, the DOS
# build or the virtual PC's intro is missing.
set -uo pipefail

exe="" intro="" compare="" work="" esc=400
while [[ $# -gt 0 ]]; do
  case "$1" in
    --exe) exe="$2"; shift 2 ;;
    --intro) intro="$2"; shift 2 ;;
    --compare) compare="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --esc) esc="$2"; shift 2 ;;
    *) echo "unknown argument $1"; exit 2 ;;
  esac
done
here="$(cd "$(dirname "$0")" && pwd)"
[[ -f "$exe" ]] || { echo "SKIP: $exe not built (needs clang and lld)"; exit 77; }
[[ -x "$intro" && -x "$compare" ]] || { echo "SKIP: the virtual PC's intro is not built"; exit 77; }
for tool in dosbox Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed"; exit 77; }
done

rm -rf "$work"
mkdir -p "$work/dos/capture"
cp "$exe" "$work/dos/INTROT.EXE"
printf '\033' >"$work/dos/KEYS.TXT"
# Wait 40 ticks before the show (the capture is switched on) and 40 after it (switched off).
printf '@echo off\r\nINTROT.EXE %s /w 40 < KEYS.TXT\r\nINTROT.EXE 0 /w 40\r\n' "$esc" >"$work/dos/RUN.BAT"
printf 'hand_caprawopl "key 291"\n' >"$work/mapper.txt"  # F10 (SDL 1.2 key code)
sed -e "s|^\[sdl\]|[sdl]\nmapperfile=$work/mapper.txt|" -e "s|^\[dosbox\]|[dosbox]\ncaptures=$work/dos/capture|" \
  "$here/dosbox.conf" >"$work/dosbox.conf"

display=""
for n in $(seq 90 99); do
  [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
  display=":$n"
  break
done
[[ -n "$display" ]] || { echo "FAIL: no free X display"; exit 1; }
Xvfb "$display" -screen 0 800x600x24 -noreset >"$work/xvfb.log" 2>&1 &
xvfb=$!
dosbox_pid=""
cleanup() {
  [[ -n "$dosbox_pid" ]] && kill "$dosbox_pid" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT
for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X${display#:} ]] && break; sleep 0.1; done

DISPLAY="$display" SDL_AUDIODRIVER=dummy dosbox -conf "$work/dosbox.conf" -c "mount c \"$work/dos\"" -c "c:" \
  -c "call RUN.BAT" -c "exit" >"$work/dosbox.log" 2>&1 &
dosbox_pid=$!

press_f10_at_wait() {
  for _ in $(seq 300); do [[ -f "$work/dos/WAIT.TXT" ]] && break; sleep 0.1; done
  [[ -f "$work/dos/WAIT.TXT" ]] || return 1
  rm -f "$work/dos/WAIT.TXT"
  local window
  window="$(DISPLAY="$display" xdotool search --name DOSBox 2>/dev/null | head -1)"
  [[ -n "$window" ]] || return 1
  DISPLAY="$display" xdotool keydown --window "$window" F10 2>/dev/null
  sleep 0.2
  DISPLAY="$display" xdotool keyup --window "$window" F10 2>/dev/null
}
press_f10_at_wait || { echo "FAIL: the test build's first wait was not seen"; exit 1; }
press_f10_at_wait || { echo "FAIL: the test build's second wait was not seen"; exit 1; }
for _ in $(seq 300); do kill -0 "$dosbox_pid" 2>/dev/null || break; sleep 0.1; done
dosbox_pid=""

capture="$(ls "$work"/dos/capture/*.dro 2>/dev/null | head -1)"
[[ -n "$capture" ]] || { echo "FAIL: DOSBox wrote no capture"; grep -i opl "$work/dosbox.log"; exit 1; }
"$intro" --headless --frames "$esc" --opl-log "$work/ours.log" --end-screen none >/dev/null 2>&1
dos_ticks="$(awk '$1 == "ticks" { print $2 }' "$work/dos/RESULT.TXT" 2>/dev/null)"
echo "DOS run: ${dos_ticks:-?} ticks"
# One tick's writes may stand in excess at the end when the two runs' tick counts differ.
"$compare" "$capture" "$work/ours.log" --tail 40
status=$?
[[ $status == 0 ]] && echo PASS || echo FAIL
exit $status
