#!/usr/bin/env bash
# Runs PCTEST.EXE (every platform operation on the DOS platform) in DOSBox headless and checks
# its report. Exit 77 (skipped) when the program was not built or DOSBox is missing.
set -uo pipefail
exe="$1"
here="$(cd "$(dirname "$0")" && pwd)"
[[ -f "$exe" ]] || { echo "SKIP: $exe not built (needs clang and lld)"; exit 77; }
command -v dosbox >/dev/null || { echo "SKIP: dosbox not installed"; exit 77; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$exe" "$work/PCTEST.EXE"
printf 'x' >"$work/KEYS.TXT"
printf '@echo off\r\nPCTEST.EXE < KEYS.TXT\r\nif errorlevel 8 goto other\r\nif errorlevel 7 goto seven\r\n:other\r\necho other>RC.TXT\r\ngoto end\r\n:seven\r\necho 7>RC.TXT\r\n:end\r\n' >"$work/RUN.BAT"
"$here/dosbox_run.sh" "$work" || exit 1

cat "$work/PCTEST.TXT" 2>/dev/null || { echo "FAIL: PCTEST.TXT not written"; exit 1; }
rc="$(tr -d '\r\n ' <"$work/RC.TXT" 2>/dev/null)"
echo "return code: ${rc:-none}"
if grep -q '^FAIL' "$work/PCTEST.TXT" || [[ "$rc" != 7 ]]; then
  echo "FAIL"
  exit 1
fi
echo "PASS"
