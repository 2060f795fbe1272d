# Sourced by the tests that need DOSBox in a window (key presses, captures): starts Xvfb on a
# free display and stops it, and what was started under it, on exit.
xvfb_display=""
xvfb_pid=""
xvfb_children=()

xvfb_start() {
  local n
  for n in $(seq 90 99); do
    [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
    xvfb_display=":$n"
    break
  done
  [[ -n "$xvfb_display" ]] || { echo "FAIL: no free X display"; return 1; }
  Xvfb "$xvfb_display" -screen 0 800x600x24 -noreset >/dev/null 2>&1 &
  xvfb_pid=$!
  trap xvfb_stop EXIT
  for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X${xvfb_display#:} ]] && return 0; sleep 0.1; done
  echo "FAIL: Xvfb did not start"
  return 1
}

xvfb_stop() {
  local p
  for p in "${xvfb_children[@]}"; do kill "$p" 2>/dev/null; done
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
}

# Holds KEY down for 0.3 s in the DOSBox window (long enough for the program's next key test).
xvfb_hold_key() {
  local window
  window="$(DISPLAY="$xvfb_display" xdotool search --name DOSBox 2>/dev/null | head -1)"
  [[ -n "$window" ]] || return 1
  DISPLAY="$xvfb_display" xdotool keydown --window "$window" "$1" 2>/dev/null
  sleep 0.3
  DISPLAY="$xvfb_display" xdotool keyup --window "$window" "$1" 2>/dev/null
}
