#!/usr/bin/env bash
# The DOSBox settings shipped for watching the intro (dos/dosbox.conf) as DOSBox reads them:
# every value one it takes, none reset to its default. Skipped (77) without DOSBox.
set -euo pipefail
conf=$1
command -v dosbox >/dev/null || { echo "skipped: dosbox is not installed"; exit 77; }
out=$(SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 dosbox -conf "$conf" -c exit 2>&1)
grep -q "Loading primary settings from config file" <<<"$out" || {
  echo "FAILED: DOSBox did not load $conf: $out"
  exit 1
}
if grep -i "not a valid value" <<<"$out"; then
  echo "FAILED: DOSBox refuses a value of $conf"
  exit 1
fi
echo "DOSBox takes every setting of $conf"
