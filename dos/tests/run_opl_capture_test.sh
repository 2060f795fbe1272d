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
# Wait 40 ticks before the show (the capture is switched on) and 40 after it (switched off);
# start the show at a tick placed in the frame as on the virtual PC (/a), so that the stop, which
# follows the frames, comes at the same time too.
printf '@echo off\r\nINTROT.EXE %s /w 40 /a < KEYS.TXT\r\nINTROT.EXE 0 /w 40\r\n' "$esc" >"$work/dos/RUN.BAT"
printf 'hand_caprawopl "key 291"\n' >"$work/mapper.txt"  # F10 (SDL 1.2 key code)
sed -e "s|^\[sdl\]|[sdl]\nmapperfile=$work/mapper.txt|" -e "s|^\[dosbox\]|[dosbox]\ncaptures=$work/dos/capture|" \
  "$here/dosbox.conf" >"$work/dosbox.conf"

source "$here/xvfb_lib.sh"
xvfb_start || exit 1
DISPLAY="$xvfb_display" SDL_AUDIODRIVER=dummy dosbox -conf "$work/dosbox.conf" -c "mount c \"$work/dos\"" -c "c:" \
  -c "call RUN.BAT" -c "exit" >"$work/dosbox.log" 2>&1 &
dosbox_pid=$!
xvfb_children+=("$dosbox_pid")

press_f10_at_wait() {
  for _ in $(seq 300); do [[ -f "$work/dos/WAIT.TXT" ]] && break; sleep 0.1; done
  [[ -f "$work/dos/WAIT.TXT" ]] || return 1
  rm -f "$work/dos/WAIT.TXT"
  xvfb_hold_key F10
}
press_f10_at_wait || { echo "FAIL: the test build's first wait was not seen"; exit 1; }
press_f10_at_wait || { echo "FAIL: the test build's second wait was not seen"; exit 1; }
for _ in $(seq 300); do kill -0 "$dosbox_pid" 2>/dev/null || break; sleep 0.1; done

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
