#!/usr/bin/env bash
# dosbox_run.sh DIR: runs DIR/RUN.BAT in DOSBox headless with DIR as drive C: and the settings
# of dosbox.conf here (OPL2 at 0x388 only, fixed cycles). DOSBox itself always exits 0, so
# RUN.BAT reports through files it writes.
set -uo pipefail
dir="$1"
here="$(cd "$(dirname "$0")" && pwd)"
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout "${DOSBOX_TIMEOUT:-120}" \
  dosbox -conf "$here/dosbox.conf" -c "mount c \"$dir\"" -c "c:" -c "call RUN.BAT" -c "exit" \
  >"$dir/dosbox.log" 2>&1
status=$?
if [[ $status -ne 0 ]]; then
  echo "dosbox ended with status $status"
  tail -20 "$dir/dosbox.log"
  return 1 2>/dev/null || exit 1
fi
