#!/bin/bash
# The live window under a virtual X display, with SDL's dummy sound driver:
#  - the window opens at 960x720 (scale 3 on a 1280x1024 desktop, 4:3);
#  - a screenshot of it, taken while the process is held still, matches the headless frame of
#    the pass it showed (each of the 320x200 pixels looked up at its centre);
#  - Escape typed into the window ends the show: the end screen stays on view in the window
#    (matching the headless run's 720x400 text screen), its cursor blinking, until a key
#    (modifier keys and the window's own keys are none), and the code is 4;
#  - standard output holds the end screen exactly as the headless run prints it;
#  - F11 with no window manager to make the window fullscreen draws for the window's size;
#  - with --exit-after-end the program goes by itself after Escape.
#
#   window_test.sh INTRO COMPARE WORKDIR
# Exits 77 (skipped) when xvfb-run, xdotool or ImageMagick is missing.
set -u

if [ "${1:-}" != "--inside" ]; then
  for tool in xvfb-run xdotool import convert; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
  done
  intro=$1 compare=$2 work=$3
  rm -rf "$work" && mkdir -p "$work" || exit 1
  export SDL_AUDIODRIVER=dummy
  # Under a sanitizer: what the system libraries behind SDL keep at exit is not ours.
  export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --inside "$intro" "$compare" "$work"
fi

intro=$2 compare=$3 work=$4
cd "$work" || exit 1
fail() { echo "FAIL: $*"; [ -n "${pid:-}" ] && kill -TERM "$pid" 2>/dev/null; exit 1; }

"$intro" --frame-log frames.txt > live-out.txt 2> live-err.txt &
pid=$!

wid=
for _ in $(seq 100); do
  wid=$(xdotool search --onlyvisible --name '^Snowfall$' 2>/dev/null | head -1)
  [ -n "$wid" ] && break
  kill -0 "$pid" 2>/dev/null || fail "intro ended before its window opened: $(cat live-err.txt)"
  sleep 0.1
done
[ -n "$wid" ] || fail "no window"

# Let the show run past its first seconds: the logo swings and the pager shows a line.
for _ in $(seq 200); do
  pass=$(tail -n 1 frames.txt 2>/dev/null | cut -d' ' -f1)
  [ "${pass:-0}" -ge 250 ] 2>/dev/null && break
  sleep 0.1
done
[ "${pass:-0}" -ge 250 ] || fail "the show did not reach pass 250 (last shown: ${pass:-none})"

# Held still, the window keeps the frame last shown; the frame log names the one last handed
# to the display (a present may have been under way, and an OpenGL driver may keep one or two
# frames in flight, so its neighbours are candidates too).
kill -STOP "$pid"
sleep 0.5
import -window "$wid" shot.png || fail "no screenshot"
shown=$(tail -n 1 frames.txt | cut -d' ' -f1)
kill -CONT "$pid"

size=$(identify -format '%wx%h' shot.png)
[ "$size" = "960x720" ] || fail "window is $size, expected 960x720"

# Escape, typed into the focused window: the program ends, and its end screen is shown.
ended=
for _ in 1 2 3; do
  xdotool windowfocus --sync "$wid" 2>/dev/null
  sleep 0.3
  xdotool key Escape
  for _ in $(seq 30); do
    [ "$(tail -n 1 frames.txt | cut -d' ' -f1)" = 0 ] && ended=1 && break
    kill -0 "$pid" 2>/dev/null || fail "the window went with the show: $(cat live-err.txt)"
    sleep 0.1
  done
  [ -n "$ended" ] && break
done
[ -n "$ended" ] || fail "Escape did not end the show"
kill -0 "$pid" 2>/dev/null || fail "the end screen did not stay on view"
import -window "$wid" end.png || fail "no screenshot of the end screen"
# The cursor blinks under the end screen (row 18, column 1: at 960x720 the dots 12-23 across,
# lines 541-545 down): both on and off in the window and in F12's shots, about 2 Hz.
lit() { convert "$1" -crop 12x4+12+541 -format '%[fx:mean>0.5]' info:; }
on= off= shots_on=
for i in $(seq 40); do
  import -window "$wid" blink.png || fail "no screenshot of the end screen"
  [ "$(lit blink.png)" = 1 ] && on=1 || off=1
  xdotool key F12
  shot=$(printf 'intro-%04d.png' "$i")
  for _ in $(seq 50); do [ -s "$shot" ] && break; sleep 0.05; done
  [ -s "$shot" ] || fail "F12 gave no screenshot $shot"
  # The 720x400 shot: the cursor's dots 9-16, lines 301-302.
  [ "$(convert "$shot" -crop 8x2+9+301 -format '%[fx:mean>0.5]' info:)" = 1 ] && shots_on=1
  [ -n "$on" ] && [ -n "$off" ] && [ -n "$shots_on" ] && break
done
[ -n "$on" ] && [ -n "$off" ] || fail "the cursor does not blink (seen on: ${on:-no}, off: ${off:-no})"
[ -n "$shots_on" ] || fail "no F12 shot of the end screen shows the cursor"
# Modifier keys alone and the window's own keys are not "a key": Alt+Enter (Alt goes down
# first), Shift, F11, F12 leave the end screen on view.
for keys in alt+Return alt+Return shift F11 F11 ctrl; do
  xdotool key "$keys"
  sleep 0.2
  kill -0 "$pid" 2>/dev/null || fail "$keys closed the end screen"
done
# Fullscreen with no window manager to make it so: the window stays 960x720, and the picture
# is drawn for that (not for the desktop, of which only the middle would show).
xdotool key F11
sleep 0.5
import -window "$wid" full.png || fail "no screenshot after F11"
xdotool key F11
# Any key closes it.
xdotool key space
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then fail "a key did not close the end screen"; fi
wait "$pid"
rc=$?
pid=
[ "$rc" -eq 4 ] || fail "return code $rc, expected 4 ($(cat live-err.txt))"

candidates=$(seq -s, $((shown - 3)) $((shown + 1)))
"$intro" --headless --frames $((shown + 2)) --dump-frames "$candidates" --dump-dir headless \
  > headless-out.txt
[ $? -eq 4 ] || fail "the headless run failed"
convert shot.png shot.ppm || fail "cannot convert the screenshot"
frames=()
for p in ${candidates//,/ }; do
  f=$(printf 'headless/frame-%06d' "$p")
  convert "$f.png" "$f.ppm" || fail "cannot convert $f.png"
  frames+=("$f.ppm")
done
# Every pixel centre equal (within the rounding of the smooth fit) to one of the frames.
"$compare" shot.ppm 0 "${frames[@]}" || fail "the window shows none of the frames of passes $candidates"

convert end.png end.ppm && convert headless/textscreen.png headless/textscreen.ppm ||
  fail "cannot convert the end screen's pictures"
# The text's strokes are one dot wide, and the smooth fit from 720x400 to 960x720 blends the
# edge of many of them into the pixel centre looked at (some 4,100 of the 288,000 dots); a
# black window differs in some 19,500, a graphics frame in nearly all.
"$compare" end.ppm 8000 headless/textscreen.ppm || fail "the window's end screen is not the text screen"
convert full.png full.ppm || fail "cannot convert the fullscreen shot"
"$compare" full.ppm 8000 headless/textscreen.ppm ||
  fail "after F11 with no window manager the end screen is not drawn for the window's size"

cmp -s live-out.txt headless-out.txt || fail "the end screen on standard output differs from the headless run's"
grep -q "S N O W F A L L" live-out.txt || fail "no end screen on standard output"

# For scripts: the end screen goes by itself.
"$intro" --exit-after-end --no-audio > /dev/null 2> brief-err.txt &
pid=$!
wid=
for _ in $(seq 100); do
  wid=$(xdotool search --onlyvisible --name '^Snowfall$' 2>/dev/null | head -1)
  [ -n "$wid" ] && break
  sleep 0.1
done
[ -n "$wid" ] || fail "no window with --exit-after-end"
for _ in 1 2 3; do
  xdotool windowfocus --sync "$wid" 2>/dev/null
  sleep 0.3
  xdotool key Escape
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null || break
done
if kill -0 "$pid" 2>/dev/null; then fail "with --exit-after-end the program did not end by itself"; fi
wait "$pid"
rc=$?
pid=
[ "$rc" -eq 4 ] || fail "--exit-after-end: return code $rc, expected 4 ($(cat brief-err.txt))"
echo "PASS: a frame of passes $candidates shown pixel for pixel, the end screen held until a key, code 4, end screen printed"
