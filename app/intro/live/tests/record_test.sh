#!/bin/bash
# F10 in the live window under a virtual X display, read back against the headless capture:
#  - F10 starts a recording (a line names it), F10 ends it: every frame of it is the headless
#    capture's frame of the same time and its sound the card's, to the sample;
#  - a recording that Esc ends is finished with the end screen held, as the headless capture;
#  - with --no-audio and the default format, a stop signal ends the show in order and the
#    recording under way is finished whole (H.264 and AAC), code 143;
#  - a write that fails midway (a file size limit) says so in one line and keeps nothing,
#    and the show goes on;
#  - no temporary file is left behind.
#
#   record_test.sh INTRO CHECK WORKDIR
# Exits 77 (skipped) when xvfb-run or xdotool is missing.
set -u

if [ "${1:-}" != "--inside" ]; then
  for tool in xvfb-run xdotool; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
  done
  intro=$1 check=$2 work=$3
  rm -rf "$work" && mkdir -p "$work" || exit 1
  export SDL_AUDIODRIVER=dummy
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --inside "$intro" "$check" "$work"
fi

intro=$2 check=$3 work=$4
cd "$work" || exit 1
pid=
fail() { echo "FAIL: $*"; [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; exit 1; }

# Starts the intro with these arguments; its frame log in frames.txt, its lines in err.txt.
start() {
  rm -f frames.txt err.txt
  "$@" --frame-log frames.txt > /dev/null 2> err.txt &
  pid=$!
  wid=
  for _ in $(seq 100); do
    wid=$(xdotool search --onlyvisible --name '^Snowfall$' 2>/dev/null | head -1)
    [ -n "$wid" ] && break
    kill -0 "$pid" 2>/dev/null || fail "intro ended before its window opened: $(cat err.txt)"
    sleep 0.1
  done
  [ -n "$wid" ] || fail "no window"
}
shown() { tail -n 1 frames.txt 2>/dev/null | cut -d' ' -f1; }
# Waits until the show has shown pass $1 or later.
reach() {
  for _ in $(seq 300); do
    [ "$(shown)" -ge "$1" ] 2>/dev/null && return
    sleep 0.05
  done
  fail "the show did not reach pass $1 (last shown: $(shown))"
}
# Presses key $1 into the window until a line matching $2 is on standard error.
press() {
  for _ in 1 2 3; do
    xdotool windowfocus --sync "$wid" 2>/dev/null
    xdotool key "$1"
    for _ in $(seq 100); do
      grep -q -- "$2" err.txt && return
      kill -0 "$pid" 2>/dev/null || fail "the intro ended waiting for '$2': $(cat err.txt)"
      sleep 0.05
    done
  done
  fail "$1 gave no '$2': $(cat err.txt)"
}
finished() {
  wait "$pid"
  rc=$?
  pid=
  [ "$rc" -eq "$1" ] || fail "return code $rc, expected $1 ($(cat err.txt))"
}

# F10 twice, then F10 and Esc.
start "$intro" --record-format mkv --record-size 320x200 --exit-after-end
reach 30
press F10 "recording ./intro-0001.mkv (320x200, FFV1 and FLAC, lossless)"
reach $(($(shown) + 100))
press F10 "recorded ./intro-0001.mkv: "
press F10 "recording ./intro-0002.mkv"
reach $(($(shown) + 50))
press Escape "recorded ./intro-0002.mkv: "
finished 4
last=$(sort -n frames.txt | tail -n 1 | cut -d' ' -f1)

"$intro" --headless --frames $((last + 50)) --video reference.mkv --video-size 320x200 \
  --end-screen none 2> /dev/null
[ $? -eq 4 ] || fail "the headless capture failed"
"$check" reference.mkv intro-0001.mkv stopped || fail "the recording F10 ended"
"$check" reference.mkv intro-0002.mkv ended || fail "the recording Esc ended"

# The default format, silent, ended by a signal (small, to spare the processor the tests
# beside this one share).
start "$intro" --no-audio --record-size 320x240
reach 30
press F10 "recording ./intro-0003.mp4 (320x240, H.264 and AAC)"
reach $(($(shown) + 70))
kill -TERM "$pid"
finished 143
grep -q "recorded ./intro-0003.mp4: " err.txt || fail "no line for the recording a signal ended: $(cat err.txt)"
"$check" reference.mkv intro-0003.mp4 mp4 || fail "the recording a signal ended"

# A file that cannot grow: the recording fails in one line, nothing of it is kept, and the
# show goes on (F10 then starts a new one).
trap '' XFSZ
(ulimit -f 1024 && exec "$intro" --no-audio --record-format mkv --record-size 320x200 \
  --frame-log frames.txt > /dev/null 2> err.txt) &
pid=$!
for _ in $(seq 100); do
  wid=$(xdotool search --onlyvisible --name '^Snowfall$' 2>/dev/null | head -1)
  [ -n "$wid" ] && break
  sleep 0.1
done
[ -n "$wid" ] || fail "no window with a file size limit"
reach 30
press F10 "recording failed: "
[ "$(grep -c "recording failed" err.txt)" -eq 1 ] || fail "more than one line: $(cat err.txt)"
grep "recording failed" err.txt | grep -q "nothing was kept" || fail "$(cat err.txt)"
reach $(($(shown) + 20))
kill -TERM "$pid"
finished 143
trap - XFSZ

left=$(ls -A | grep -v -x -e frames.txt -e err.txt -e reference.mkv -e 'intro-000[123].m[kp][v4]' | tr '\n' ' ')
[ -z "$left" ] || fail "left behind: $left"
echo "PASS: F10's recordings are the headless capture's frames and samples; Esc, a signal and a failed write each leave a whole file or none"
