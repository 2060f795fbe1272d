#!/bin/bash
# Installs the chip library's two components into a staging folder, builds the example of
# docs/opl2-library.md against them through pkg-config (shared, then static), and checks that
# both render a golden case bit for bit and that the shared library is what it says it is.
set -euo pipefail

while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2 ;;
    --doc) doc=$2 ;;
    --golden) golden=$2 ;;
    --case) case_name=$2 ;;
    --cc) cc=$2 ;;
    --pkg-config) pkgconfig=$2 ;;
    --cflags) extra_cflags=$2 ;;
    --work) work=$2 ;;
    *) echo "staged_install_test: unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done
extra_cflags=${extra_cflags:-}

fail() { echo "staged_install_test: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
stage=$work/stage
for component in opl2 opl2-dev; do
  cmake --install "$build" --prefix "$stage" --component "$component" >/dev/null
done

pc=$(find "$stage" -name snowfall-opl2.pc)
[ -n "$pc" ] || fail "no snowfall-opl2.pc in the staged install"
export PKG_CONFIG_PATH=$(dirname "$pc") PKG_CONFIG_LIBDIR=$(dirname "$pc")
libdir=$("$pkgconfig" --variable=libdir snowfall-opl2)
[ -f "$libdir/libsnowfall-opl2.a" ] || fail "no static library in $libdir"
[ -f "$("$pkgconfig" --variable=includedir snowfall-opl2)/snowfall-opl2.h" ] || fail "no header"

# The shared library: its soname, and nothing exported but the C interface.
so=$(readlink -f "$libdir/libsnowfall-opl2.so")
readelf -d "$so" | grep -q 'SONAME.*\[libsnowfall-opl2\.so\.1\]' || fail "$so has no soname libsnowfall-opl2.so.1"
others=$(nm -D --defined-only "$so" | awk '{print $3}' | grep -v '^opl2_' || true)
[ -z "$others" ] || fail "$so exports more than the C interface: $others"

# The example, exactly as the page shows it: its first C block.
awk '/^```c$/ {on = 1; next} on && /^```$/ {exit} on' "$doc" > "$work/play.c"
[ -s "$work/play.c" ] || fail "no C example in $doc"

read -r -a cflags <<< "$("$pkgconfig" --cflags snowfall-opl2) $extra_cflags"
read -r -a shared_libs <<< "$("$pkgconfig" --libs snowfall-opl2)"
read -r -a static_libs <<< "$("$pkgconfig" --static --libs snowfall-opl2 | sed 's/-lsnowfall-opl2/-l:libsnowfall-opl2.a/')"
"$cc" -std=c99 -Wall -Wextra -Werror "${cflags[@]}" "$work/play.c" "${shared_libs[@]}" -o "$work/play_shared"
"$cc" -std=c99 -Wall -Wextra -Werror "${cflags[@]}" "$work/play.c" "${static_libs[@]}" -o "$work/play_static"
readelf -d "$work/play_shared" | grep -q 'NEEDED.*\[libsnowfall-opl2\.so\.1\]' || fail "the shared build does not need libsnowfall-opl2.so.1"
if readelf -d "$work/play_static" | grep -q 'NEEDED.*snowfall-opl2'; then fail "the static build needs the shared library"; fi

want=$(awk -v f="$case_name.wav" '$2 == f {print $1}' "$golden/sha256sums")
[ -n "$want" ] || fail "no golden case $case_name"
for kind in shared static; do
  LD_LIBRARY_PATH=$libdir "$work/play_$kind" "$golden/$case_name.log" "$work/$kind.wav" > "$work/$kind.txt"
  got=$(sha256sum "$work/$kind.wav" | awk '{print $1}')
  [ "$got" = "$want" ] || fail "the $kind build renders $case_name with SHA-256 $got, not $want"
  # Every channel of the case sounds, and the example reports each.
  [ "$(grep -c '^channel [0-8]: peak [1-9]' "$work/$kind.txt")" = 9 ] ||
    fail "the $kind build's channel peaks: $(tr '\n' ' ' < "$work/$kind.txt")"
done
echo "staged_install_test: $case_name rendered bit for bit by the example, shared and static"
