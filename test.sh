#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer,
# builds every target again in a Release configuration (NDEBUG, the release optimisation:
# code that only compiles or only warns there), runs every test through CTest, then runs
# each fuzz target for a short fixed time. Exits non-zero on any failure.
#   FUZZ_SECONDS=N  time per fuzz target (default 10; 0 skips fuzzing)
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
ensure_packages "${ORVEX_BUILD_PACKAGES[@]}" "${ORVEX_TEST_PACKAGES[@]}"

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

echo "== layers"
scripts/check-layers.sh

echo "== build (ASan + UBSan)"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVEX_SANITIZE=ON >/dev/null
cmake --build build/asan -j "$jobs"

echo "== build (Release: every target, built only)"
# The package check's tree and options, with the tests and benchmarks on: the libraries and
# programs compiled here are the ones the package check then reuses, so this costs only the
# tests and benchmarks in Release.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVEX_TESTS=ON -DORVEX_BENCH=ON \
  -DORVEX_APP=ON -DORVEX_MAN=ON -DORVEX_SANITIZE=OFF -DORVEX_FUZZ=OFF >/dev/null
cmake --build build/release -j "$jobs"

echo "== tests"
ctest --test-dir build/asan --output-on-failure -j "$jobs"

echo "== ThreadSanitizer (the port list's build thread and modem checks)"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVEX_TSAN=ON -DORVEX_APP=OFF -DORVEX_BENCH=OFF >/dev/null
cmake --build build/tsan -j "$jobs" --target ports_port_hot_plug ports_modem_checks
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/scripts/tsan.supp" \
  ctest --test-dir build/tsan --output-on-failure -R '^ports_(port_hot_plug|modem_checks)$'

echo "== Debian package"
if command -v dpkg-deb >/dev/null && command -v dpkg-shlibdeps >/dev/null && command -v desktop-file-validate >/dev/null; then
  scripts/test-package.sh >build/test-package.log 2>&1 || { tail -n 60 build/test-package.log; echo "package check failed"; exit 1; }
  grep -- "^-- Depends" build/test-package.log || true
  tail -n 1 build/test-package.log
else
  echo "skipped: dpkg-deb, dpkg-shlibdeps or desktop-file-validate is missing"
fi

fuzz_seconds=${FUZZ_SECONDS:-10}
if [ "$fuzz_seconds" -gt 0 ]; then
  echo "== fuzz targets (${fuzz_seconds} s each)"
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVEX_FUZZ=ON -DORVEX_TESTS=OFF -DORVEX_APP=OFF -DORVEX_BENCH=OFF >/dev/null
  shopt -s nullglob
  targets=()
  for src in fuzz/fuzz_*.cpp; do targets+=("$(basename "$src" .cpp)"); done
  cmake --build build/fuzz -j "$jobs" --target "${targets[@]}"
  for name in "${targets[@]}"; do
    f=build/fuzz/fuzz/$name
    corpus=build/fuzz/corpus/$name
    mkdir -p "$corpus"
    seeds=()
    [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
    echo "-- $name"
    "$f" -max_total_time="$fuzz_seconds" -print_final_stats=0 "$corpus" "${seeds[@]}" >"build/fuzz/$name.log" 2>&1 \
      || { tail -n 60 "build/fuzz/$name.log"; echo "fuzz target $name failed"; exit 1; }
  done
fi
echo "== all passed"
