#!/usr/bin/env bash
# The build as a user gets it: `cmake --install` into a staging folder (DESTDIR), the installed
# programs run from there, their manual pages rendered, a completion tried; then the Debian
# package made with cpack, its dependencies read, and the package installed with dpkg into a
# root of its own.
#
#   install_test.sh BUILD_DIR WORK_DIR
#
# Skipped (77) without dpkg-deb, dpkg-shlibdeps or man.
set -euo pipefail
build=$1 work=$2
for tool in dpkg-deb dpkg-shlibdeps man cpack; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAILED: $*" >&2; exit 1; }

# 1. The staged install.
stage=$work/stage
DESTDIR=$stage cmake --install "$build" --prefix /usr >"$work/install.log"
usr=$stage/usr
for f in bin/snowfall bin/fmplay bin/songc bin/opl2render \
         share/man/man1/snowfall.1.gz share/man/man1/fmplay.1.gz share/man/man1/songc.1.gz \
         share/man/man1/opl2render.1.gz \
         share/bash-completion/completions/snowfall share/bash-completion/completions/fmplay \
         share/applications/snowfall.desktop share/icons/hicolor/256x256/apps/snowfall.png \
         share/icons/hicolor/48x48/apps/snowfall.png \
         share/doc/snowfall/README.md share/doc/snowfall/fmplay.md share/doc/snowfall/window.md; do
  [ -f "$usr/$f" ] || fail "the install has no $f"
done
[ -x "$usr/bin/snowfall" ] || fail "snowfall is not executable"

# The installed programs, by their installed names.
for p in snowfall fmplay songc opl2render; do
  out=$("$usr/bin/$p" --version) || fail "$p --version"
  [[ $out == "$p (Snowfall) "[0-9]*", commit "* ]] || fail "$p --version says: $out"
  "$usr/bin/$p" --help | grep -q "^Usage: $p" || fail "$p --help does not name $p"
done
cd "$work"
code=0
"$usr/bin/snowfall" --headless --frames 70 --end-screen none --opl-log show.log \
  --wav show.wav || code=$?
[ "$code" -eq 4 ] || fail "snowfall --headless ended with $code, not the show's 4"
"$usr/bin/opl2render" --ns-log show.log render.wav || fail "opl2render of the show's log"
"$usr/bin/snowfall" --dump-assets assets || fail "snowfall --dump-assets"
"$usr/bin/songc" decompile assets/song.bin -o song.song || fail "songc decompile"
"$usr/bin/songc" compile song.song -o song.bin || fail "songc compile"
cmp -s song.bin assets/song.bin || fail "the song decompiled and compiled again differs"
"$usr/bin/fmplay" song.bin --seconds 1 --wav one.wav 2>/dev/null || fail "fmplay export"
for f in show.wav render.wav one.wav; do [ -s "$f" ] || fail "$f is empty"; done

# Every manual page renders, and man has nothing to warn about.
for page in "$usr"/share/man/man1/*.1.gz; do
  text=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>"$work/man.err") ||
    fail "man -l $(basename "$page")"
  [ ! -s "$work/man.err" ] || fail "man -l $(basename "$page"): $(cat "$work/man.err")"
  grep -q "^NAME" <<<"$text" || fail "$(basename "$page") has no NAME section"
  grep -q "\-\-version" <<<"$text" || fail "$(basename "$page") has no --version"
done
MANWIDTH=80 man -E UTF-8 -l "$usr/share/man/man1/snowfall.1.gz" | grep -q -- "--headless" ||
  fail "snowfall's manual page has no --headless"

# The completion, as bash loads it: options, an option's values, files for FILE.
complete_words() {  # completion file, then the words of the line; the last is completed
  local file=$1
  shift
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
           complete -p "$1" >/dev/null || exit 1
           fn=$(complete -p "$1" | sed -n "s/.*-F \([^ ]*\).*/\1/p"); "$fn"
           printf "%s\n" "${COMPREPLY[@]}"' _ "$file" "$@"
}
comp=$usr/share/bash-completion/completions
[ "$(complete_words "$comp/snowfall" snowfall --end-screen "")" = "$(printf 'auto\nansi\nplain\nnone')" ] ||
  fail "snowfall --end-screen completes to: $(complete_words "$comp/snowfall" snowfall --end-screen "")"
complete_words "$comp/snowfall" snowfall --head | grep -qx -- --headless ||
  fail "snowfall --head does not complete to --headless"
complete_words "$comp/fmplay" fmplay --wav on | grep -qx one.wav ||
  fail "fmplay --wav on does not complete to the file one.wav"
[ "$(complete_words "$comp/songc" songc de)" = decompile ] || fail "songc de does not complete"

# 2. The packages, and dpkg installing them into a root of their own.
cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" ||
  { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/package/snowfall_*_*.deb)
[[ $(basename "$deb") =~ ^snowfall_[0-9.]+_[a-z0-9]+\.deb$ ]] || fail "the package is $deb"
depends=$(dpkg-deb --field "$deb" Depends)
for lib in libc6 libstdc++6 libsdl2 libsndfile1 libsoxr0 libpng16; do
  grep -q "$lib" <<<"$depends" || fail "the package does not depend on $lib: $depends"
done
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# The root has none of the libraries, so dpkg is told to go on without them; the programs
# run on the machine's own. The chip's library packages are unpacked only: configuring them
# runs their ldconfig inside the root, which has no shell.
dpkg --root="$root" --force-depends --force-not-root --log=/dev/null -i "$deb" >"$work/dpkg.log" ||
  { cat "$work/dpkg.log"; fail "dpkg -i"; }
libs=("$work"/package/libsnowfall-opl2-*.deb)
if [ -e "${libs[0]}" ]; then
  dpkg --root="$root" --force-depends --force-not-root --log=/dev/null --unpack "${libs[@]}" \
    >>"$work/dpkg.log" || { cat "$work/dpkg.log"; fail "dpkg --unpack"; }
fi
dpkg --root="$root" -L snowfall | grep -qx /usr/bin/snowfall || fail "dpkg -L snowfall"
# The chip's library for other programs, where opl2/ installs it: a package for the shared
# library, after its soname, and one for building against it.
if grep -q '"opl2"' "$build/opl2/cmake_install.cmake" 2>/dev/null; then
  lib=$(dpkg --root="$root" -L libsnowfall-opl2-1) || fail "no package libsnowfall-opl2-1"
  grep -q "/libsnowfall-opl2\.so\.1$" <<<"$lib" || fail "libsnowfall-opl2-1 has no soname link"
  dev=$(dpkg --root="$root" -L libsnowfall-opl2-dev) || fail "no package libsnowfall-opl2-dev"
  for f in include/snowfall-opl2.h pkgconfig/snowfall-opl2.pc libsnowfall-opl2.a libsnowfall-opl2.so; do
    grep -q "/$f$" <<<"$dev" || fail "libsnowfall-opl2-dev has no $f"
  done
  dpkg-deb --field "$work"/package/libsnowfall-opl2-dev_*.deb Depends | grep -q libsnowfall-opl2-1 ||
    fail "libsnowfall-opl2-dev does not depend on libsnowfall-opl2-1"
fi
"$root/usr/bin/snowfall" --version >/dev/null || fail "the packaged snowfall does not run"
for p in fmplay songc opl2render; do
  cmp -s "$root/usr/bin/$p" "$usr/bin/$p" || fail "the packaged $p is not the installed one"
done
echo "installed, packaged ($(basename "$deb")), run"
