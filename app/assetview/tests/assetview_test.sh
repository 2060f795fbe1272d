#!/usr/bin/env bash
# assetview as a user meets it: its usage, its folder made as --dump-assets makes one, and one
# line with its code for each way it is refused.
#
#   assetview_test.sh ASSETVIEW WORK_DIR
set -euo pipefail
assetview=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
cd "$work"
fail() { echo "FAILED: $*" >&2; exit 1; }

"$assetview" --help >help.txt || fail "--help ended with $?"
grep -q "^Usage: assetview \[OPTIONS\] DIR \[SCALE\]" help.txt || fail "--help: $(cat help.txt)"
[ ! -e --help ] || fail "--help was taken for a folder"

# Refused: each with one line on the error stream and its code, and nothing written.
touch a-file
while IFS='|' read -r code args message; do
  set +e
  # shellcheck disable=SC2086
  "$assetview" $args >out.txt 2>err.txt
  got=$?
  set -e
  [ "$got" -eq "$code" ] || fail "assetview $args ended with $got, not $code"
  [ "$(wc -l <err.txt)" -eq 1 ] || fail "assetview $args said: $(cat err.txt)"
  grep -q "^assetview: $message" err.txt || fail "assetview $args said: $(cat err.txt)"
done <<'CASES'
2||DIR is required
2|pictures 0|SCALE: 0 is not a number from 1 to 16
2|pictures x|SCALE: x
1|a-file|a-file: cannot create:
1|a-file/below|a-file/below: cannot create:
CASES
[ ! -e pictures ] || fail "a refused run made its folder"

# The folder and the folders above it are made.
"$assetview" new/pictures 1 || fail "assetview new/pictures ended with $?"
for p in picture strip logo font pager screen endscreen textfont; do
  [ -s "new/pictures/$p.png" ] || fail "no $p.png"
done
echo "assetview: usage, refusals and its folder as expected"
