#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package in a Release tree and checks it: lists its contents and its
# dependencies, then checks that it holds the three programs, the desktop entry (also with
# desktop-file-validate), the icons, the man pages, the bash completion, the changelog and
# the copyright with its year, that the programs carry Debian's hardening (fortified
# functions, full RELRO with bind-now), that the programs answer --version (the windowed one
# without a display), that the completion knows the program's verbs and subcommands, that
# lintian reports no error or warning (its pedantic findings are listed, not counted) and
# that "cmake --install" installs the same files. Exits non-zero on any failure.
#   --install   also install the package with apt-get, run it, and remove it again (root only)
# The tree is build/release, the one ./run.sh builds with the same options, so a repeat costs
# little (ORVEX_PACKAGE_BUILD=DIR picks another). Needs dpkg-deb, dpkg-shlibdeps (dpkg-dev),
# desktop-file-validate (desktop-file-utils) and help2man.
set -euo pipefail
cd "$(dirname "$0")/.."

install_test=0
for a in "$@"; do
  case $a in
  --install) install_test=1 ;;
  *) echo "usage: $0 [--install]" >&2; exit 2 ;;
  esac
done

for tool in dpkg-deb dpkg-shlibdeps desktop-file-validate help2man cpack; do
  command -v "$tool" >/dev/null || { echo "test-package: $tool is missing" >&2; exit 1; }
done

build=${ORVEX_PACKAGE_BUILD:-build/release}
jobs=${JOBS:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
checks=0
check() { # check DESCRIPTION COMMAND...
  local what=$1
  shift
  checks=$((checks + 1))
  if "$@"; then
    return 0
  fi
  echo "FAIL: $what" >&2
  failures=$((failures + 1))
}

echo "-- build ($build, Release)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVEX_TESTS=OFF -DORVEX_BENCH=OFF \
  -DORVEX_APP=ON -DORVEX_MAN=ON -DORVEX_SANITIZE=OFF -DORVEX_FUZZ=OFF >"$work/configure.log" \
  || { cat "$work/configure.log"; exit 1; }
cmake --build "$build" -j "$jobs"
rm -f "$build"/orvex_*.deb
(cd "$build" && cpack -G DEB) >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
debs=("$build"/orvex_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "test-package: no single orvex_*.deb in $build" >&2; exit 1; }
deb=${debs[0]}

echo "-- $deb"
dpkg-deb -c "$deb" | tee "$work/contents"
depends=$(dpkg-deb -f "$deb" Depends)
echo "-- Depends: $depends"

version=$("$build/tools/orvex-cli/orvex-cli" --version | sed -n 's/^orvex-cli //p')
check "package name orvex" test "$(dpkg-deb -f "$deb" Package)" = orvex
check "package version $version (the project's)" test "$(dpkg-deb -f "$deb" Version)" = "$version"
check "dependencies from dpkg-shlibdeps (libqt6core6, libc6)" \
  bash -c '[[ $1 == *libqt6core6* && $1 == *libc6* ]]' _ "$depends"
check "a short and a long description" test "$(dpkg-deb -f "$deb" Description | wc -l)" -ge 3

has() { grep -qE "[[:space:]]\./usr/$1\$" "$work/contents"; }
paths=(bin/orvex bin/orvex-cli bin/hartsim
  share/applications/orvex.desktop share/mime/packages/orvex.xml
  share/icons/hicolor/scalable/apps/orvex.svg
  share/man/man1/orvex.1.gz share/man/man1/orvex-cli.1.gz share/man/man1/hartsim.1.gz
  share/bash-completion/completions/orvex-cli
  share/doc/orvex/README.md share/doc/orvex/copyright share/doc/orvex/changelog.gz)
for size in 16 32 48 64 128 256; do
  paths+=("share/icons/hicolor/${size}x${size}/apps/orvex.png")
done
for p in "${paths[@]}"; do
  check "/usr/$p in the package" has "$p"
done

root=$work/root
dpkg-deb -x "$deb" "$root"
usr=$root/usr
check "desktop-file-validate orvex.desktop" desktop-file-validate "$usr/share/applications/orvex.desktop"

# A PNG's size stands in its IHDR chunk: width and height as 32-bit big-endian numbers at 16.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }'; }
for size in 16 32 48 64 128 256; do
  png=$usr/share/icons/hicolor/${size}x${size}/apps/orvex.png
  [ -f "$png" ] && check "icon ${size}x${size} is ${size}x${size}" test "$(png_size "$png")" = "${size}x${size}"
done

for page in orvex orvex-cli hartsim; do
  man=$usr/share/man/man1/$page.1.gz
  [ -f "$man" ] && check "man page $page.1 names $page" \
    bash -c 'gzip -dc "$1" | grep -q "^\.SH NAME" && gzip -dc "$1" | grep -q "^$2 \\\\- "' _ "$man" "$page"
done

check "the changelog's last entry is this version ($version)" \
  bash -c 'gzip -dc "$1" | head -n 1 | grep -q "^orvex ($2) "' _ "$usr/share/doc/orvex/changelog.gz" "$version"
check "the copyright names its year" grep -qE '^Copyright: [0-9]{4}' "$usr/share/doc/orvex/copyright"
fortified=()
for prog in orvex orvex-cli hartsim; do
  bin=$usr/bin/$prog
  [ -f "$bin" ] || continue
  check "$prog: full RELRO, bound at start-up" \
    bash -c 'readelf -lW "$1" | grep -q GNU_RELRO && readelf -dW "$1" | grep -qE "BIND_NOW|FLAGS.*NOW"' _ "$bin"
  # (grep reads to the end: with pipefail, -q would fail the pipe when readelf is cut off)
  if readelf -sW --dyn-syms "$bin" | grep "__[a-z_]*_chk@" >/dev/null; then fortified+=("$prog"); fi
done
# A program calls a fortified function only where the compiler could check a size (hartsim
# has no such call): the flags reached the build when any program does.
check "fortified functions (in: ${fortified[*]-none})" test ${#fortified[@]} -gt 0

check "orvex-cli --version" test "$("$usr/bin/orvex-cli" --version)" = "orvex-cli $version"
check "hartsim --version" test "$("$usr/bin/hartsim" --version)" = "hartsim $version"
check "orvex --version without a display" \
  test "$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$usr/bin/orvex" --version)" = "orvex $version"
check "orvex --help without a display" \
  bash -c 'env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$1" --help | grep -q "^Usage: orvex"' _ "$usr/bin/orvex"

# The completion offers the verbs that orvex-cli --help lists, read's WHAT words and a verb's options.
complete_words() { # complete_words WORD... : what the completion offers for the last word
  PATH="$usr/bin:$PATH" bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _orvex_cli
    printf "%s\n" "${COMPREPLY[@]}"' _ "$usr/share/bash-completion/completions/orvex-cli" "$@" | sort | tr '\n' ' '
}
verbs=$("$usr/bin/orvex-cli" --help | sed -n '/^Verbs:$/,/^$/s/^  \([a-z][a-z0-9-]*\) .*/\1/p' | sort | tr '\n' ' ')
check "orvex-cli --help lists verbs" test -n "$verbs"
check "completion of the verbs" test "$(complete_words orvex-cli "")" = "$(printf '%s\n' help $verbs | sort | tr '\n' ' ')"
check "completion of read's WHAT" bash -c '[[ " $1" == *" tag "* && " $1" == *" status "* ]]' _ "$(complete_words orvex-cli read "")"
check "completion of detect's options" \
  bash -c '[[ " $1" == *" --port "* && " $1" == *" --first "* && " $1" == *" --json "* ]]' _ "$(complete_words orvex-cli detect --)"
check "completion of --loop-current" test "$(complete_words orvex-cli write address 3 --loop-current "")" = "off on "
check "completion of settings' subcommands" test "$(complete_words orvex-cli settings "")" = "load read save write "
check "completion of --format" test "$(complete_words orvex-cli settings save x --format "")" = "csv par txt xml "

# lintian at its default level: no error, no warning. The pedantic and informational
# findings are listed for the record.
if command -v lintian >/dev/null; then
  lintian --version
  check "lintian: no error or warning" bash -c 'out=$(lintian --fail-on error,warning "$1" 2>&1); rc=$?; [ -n "$out" ] && printf "%s\n" "$out"; exit $rc' _ "$deb"
  echo "-- lintian --pedantic --display-info (not counted)"
  lintian --pedantic --display-info --fail-on none "$deb" 2>&1 | grep -v '^running with root' | sed 's/^/   /' || true
else
  echo "test-package: lintian is missing (Debian package lintian): skipped" >&2
fi

# cmake --install puts the same files under its prefix.
cmake --install "$build" --prefix "$work/prefix" >/dev/null
for p in "${paths[@]}"; do
  check "cmake --install: $p" test -f "$work/prefix/$p"
done

if [ "$install_test" = 1 ]; then
  echo "-- apt-get install, run, remove"
  apt=(env DEBIAN_FRONTEND=noninteractive apt-get -y -o DPkg::Lock::Timeout=300)
  check "apt-get install $deb" "${apt[@]}" install "./$deb"
  check "installed orvex-cli --help" bash -c 'orvex-cli --help >/dev/null'
  check "installed orvex --version" test "$(env -u DISPLAY -u WAYLAND_DISPLAY orvex --version)" = "orvex $version"
  check "apt-get remove orvex" "${apt[@]}" remove orvex
  check "nothing left in /usr/bin" test ! -e /usr/bin/orvex -a ! -e /usr/bin/orvex-cli -a ! -e /usr/bin/hartsim
fi

if [ "$failures" -ne 0 ]; then
  echo "package: $failures of $checks checks failed" >&2
  exit 1
fi
echo "package: all $checks checks passed"
