#!/usr/bin/env bash
# The option tables in the docs are the programs' own: each table stands between
#   <!-- options: PROGRAM -->   and   <!-- end of options -->
# and must be what `PROGRAM --help-as markdown` prints.
#
#   option_tables.sh check|write SOURCE_DIR PROGRAM=PATH...
#
# check fails on every table that differs, showing both (the docs' test); write puts the
# programs' tables in place (the option_tables target).
set -euo pipefail
mode=$1 src=$2
shift 2
declare -A path
for p in "$@"; do path[${p%%=*}]=${p#*=}; done

cd "$src"
docs=(README.md HACKING.md docs/*.md app/intro/live/README.md dos/README.md)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
faults=0
for doc in "${docs[@]}"; do
  [ -f "$doc" ] || continue
  grep -q '^<!-- options: ' "$doc" || continue
  : >"$tmp/new"
  program=
  while IFS= read -r line || [ -n "$line" ]; do
    if [ -n "$program" ]; then
      if [ "$line" = "<!-- end of options -->" ]; then
        if [ -z "${path[$program]:-}" ]; then
          echo "$doc: no program $program to hold its table to" >&2
          faults=$((faults + 1))
          cat "$tmp/table" >>"$tmp/new"  # kept as it is
        else
          "${path[$program]}" --help-as markdown >"$tmp/expected"
          if [ "$mode" = check ] && ! cmp -s "$tmp/table" "$tmp/expected"; then
            echo "$doc: the table of $program's options is not the program's:" >&2
            diff -u --label "$doc" --label "$program --help-as markdown" "$tmp/table" \
              "$tmp/expected" >&2 || true
            faults=$((faults + 1))
          fi
          cat "$tmp/expected" >>"$tmp/new"
        fi
        printf '%s\n' "$line" >>"$tmp/new"
        program=
      else
        printf '%s\n' "$line" >>"$tmp/table"
      fi
      continue
    fi
    printf '%s\n' "$line" >>"$tmp/new"
    if [[ $line =~ ^'<!-- options: '([a-z0-9]+)' -->'$ ]]; then
      program=${BASH_REMATCH[1]}
      : >"$tmp/table"
    fi
  done <"$doc"
  if [ -n "$program" ]; then
    echo "$doc: the table of $program's options has no end line (<!-- end of options -->)" >&2
    faults=$((faults + 1))
  fi
  if [ "$mode" = write ] && ! cmp -s "$doc" "$tmp/new"; then
    cat "$tmp/new" >"$doc"
    echo "$doc: option tables written"
  fi
done
if [ "$mode" = check ] && [ "$faults" -gt 0 ]; then
  echo "$faults table(s) differ; cmake --build build --target option_tables writes the programs' tables into the docs" >&2
  exit 1
fi
exit 0
