#!/usr/bin/env bash
# The DOS program against our virtual PC: runs the test build INTROT.EXE in DOSBox headless
# with Esc at pass N, and the intro on our virtual PC with the same key script, and compares
# the frame buffer at the chosen passes, the text screen, the cursor, the return code (4) and
# the timer ticks (within one). The DOS run starts at a tick placed in the display frame as our
# virtual PC's first tick is (/a), so both see ticks and retraces in the same order: every key
# test must then come within half a frame of the virtual PC's, that is after as many retraces.
# Prints the times of both runs side by side. Exit 77 (skipped)
# when the DOS build, DOSBox or the virtual PC's programs are missing.
set -uo pipefail

exe="" intro="" clock="" checksum="" work="" esc=400 passes="1 164 333 400"
while [[ $# -gt 0 ]]; do
  case "$1" in
    --exe) exe="$2"; shift 2 ;;
    --intro) intro="$2"; shift 2 ;;
    --clock) clock="$2"; shift 2 ;;
    --checksum) checksum="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --esc) esc="$2"; shift 2 ;;
    --passes) passes="$2"; shift 2 ;;
    *) echo "unknown argument $1"; exit 2 ;;
  esac
done
here="$(cd "$(dirname "$0")" && pwd)"
[[ -f "$exe" ]] || { echo "SKIP: $exe not built (needs clang and lld)"; exit 77; }
command -v dosbox >/dev/null || { echo "SKIP: dosbox not installed"; exit 77; }
[[ -x "$intro" && -x "$clock" ]] || { echo "SKIP: the virtual PC's intro is not built"; exit 77; }

rm -rf "$work"
mkdir -p "$work/dos" "$work/vpc"
cp "$exe" "$work/dos/INTROT.EXE"
printf '\033' >"$work/dos/KEYS.TXT"  # the Esc that the shutdown reads through DOS
printf '@echo off\r\nINTROT.EXE %s /a %s < KEYS.TXT\r\nif errorlevel 5 goto other\r\nif errorlevel 4 goto four\r\n:other\r\necho other>RC.TXT\r\ngoto end\r\n:four\r\necho 4>RC.TXT\r\n:end\r\n' \
  "$esc" "$passes" >"$work/dos/RUN.BAT"
"$here/dosbox_run.sh" "$work/dos" || { echo "FAIL: DOSBox did not run"; exit 1; }
result="$work/dos/RESULT.TXT"
[[ -f "$result" ]] || { echo "FAIL: the DOS program wrote no RESULT.TXT"; tail "$work/dos/dosbox.log"; exit 1; }

"$intro" --headless --frames "$esc" --dump-frames "$(echo $passes | tr ' ' ',')" --dump-dir "$work/vpc" \
  --end-screen none >"$work/vpc/intro.log" 2>&1
vpc_rc=$?
"$clock" "$esc" $passes >"$work/vpc/clock.txt" || { echo "FAIL: dos_vpc_clock"; exit 1; }

fail=0
field() { awk -v k="$2" -v n="${3:-}" '$1 == k && (n == "" || $2 == n) { print $NF }' "$1"; }
for p in $passes; do
  dos_sum="$(field "$result" frame "$p")"
  vpc_sum="$("$checksum" "$(printf '%s/vpc/frame-%06u.raw' "$work" "$p")" 2>/dev/null)"
  if [[ -n "$dos_sum" && "$dos_sum" == "$vpc_sum" ]]; then echo "ok   frame $p $dos_sum"
  else echo "FAIL frame $p: DOS ${dos_sum:-none}, virtual PC ${vpc_sum:-none}"; fail=1; fi
done
dos_text="$(field "$result" text)"
vpc_text="$("$checksum" "$work/vpc/textscreen.raw" 2>/dev/null)"
if [[ -n "$dos_text" && "$dos_text" == "$vpc_text" ]]; then echo "ok   text screen $dos_text"
else echo "FAIL text screen: DOS ${dos_text:-none}, virtual PC ${vpc_text:-none}"; fail=1; fi
dos_cursor="$(awk '$1 == "cursor" { print $2, $3 }' "$result")"
vpc_cursor="$(tr -d '\n' <"$work/vpc/cursor.txt" 2>/dev/null)"
if [[ -n "$dos_cursor" && "$dos_cursor" == "$vpc_cursor" ]]; then echo "ok   cursor $dos_cursor"
else echo "FAIL cursor: DOS ${dos_cursor:-none}, virtual PC ${vpc_cursor:-none}"; fail=1; fi
rc="$(tr -d '\r\n ' <"$work/dos/RC.TXT" 2>/dev/null)"
if [[ "$rc" == 4 && "$(field "$result" return)" == 4 && $vpc_rc == 4 ]]; then echo "ok   return code 4"
else echo "FAIL return code: DOS ${rc:-none}, virtual PC $vpc_rc"; fail=1; fi
dos_ticks="$(field "$result" ticks)"
vpc_ticks="$(field "$work/vpc/clock.txt" ticks)"
if [[ -n "$dos_ticks" && -n "$vpc_ticks" ]] && (( dos_ticks - vpc_ticks <= 1 && vpc_ticks - dos_ticks <= 1 )); then
  echo "ok   ticks DOS $dos_ticks, virtual PC $vpc_ticks"
else echo "FAIL ticks: DOS ${dos_ticks:-none}, virtual PC ${vpc_ticks:-none}"; fail=1; fi

echo "times (ms from the start)        DOS  virtual PC   DOS later by"
for k in $(echo 1 $passes | tr ' ' '\n' | sort -nu) end; do
  d="$(awk -v k="$k" '$1 == "clock" && $2 == k { print $3; exit }' "$result")"
  v="$(awk -v k="$k" '$1 == "clock" && $2 == k { print $3; exit }' "$work/vpc/clock.txt")"
  awk -v k="$k" -v d="${d:-0}" -v v="${v:-0}" 'BEGIN { printf "  key test %-6s %10.3f %10.3f %10.3f\n", k, d / 1193.182, v / 1193.182, (d - v) / 1193.182 }'
  # Half a frame is 8,512 PIT clocks.
  if [[ $k != end ]] && ! awk -v d="${d:-0}" -v v="${v:-0}" 'BEGIN { exit !(d > 0 && v > 0 && d - v < 8512 && v - d < 8512) }'; then
    echo "FAIL key test $k is not after as many retraces as on the virtual PC"; fail=1
  fi
done
grep '^aligned' "$result" || true
[[ $fail == 0 ]] && echo PASS || echo FAIL
exit $fail
