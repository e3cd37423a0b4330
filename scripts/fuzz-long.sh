#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Longer fuzzing on demand: every fuzz target in turn for SECONDS each (default 600), its
# corpus kept between runs in build/fuzz/corpus/NAME (seeded from fuzz/corpus/NAME), so
# each run goes on from where the last one stopped. Prints, per target, the executions,
# the coverage reached and the corpus size, and exits non-zero when a target found a
# crash (its input is left beside the log as crash-*).
#
#   scripts/fuzz-long.sh [SECONDS] [TARGET...]     e.g. scripts/fuzz-long.sh 600 fuzz_vmt_files
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
shift || true
. scripts/deps.sh
ensure_packages clang libclang-rt-14-dev

jobs=$(nproc 2>/dev/null || echo 2)
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVEX_FUZZ=ON -DORVEX_TESTS=OFF -DORVEX_APP=OFF -DORVEX_BENCH=OFF >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/fuzz_*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi
cmake --build build/fuzz -j "$jobs" --target "${targets[@]}"

failed=0
printf '%-24s %12s %8s %8s %8s\n' target executions cov features corpus
for name in "${targets[@]}"; do
  f=build/fuzz/fuzz/$name
  corpus=build/fuzz/corpus/$name
  mkdir -p "$corpus" "build/fuzz/artifacts/$name"
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  log=build/fuzz/$name.long.log
  if ! "$f" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="build/fuzz/artifacts/$name/" \
      "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    failed=1
    echo "$name: FOUND A FAULT (see $log and build/fuzz/artifacts/$name/)"
    continue
  fi
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1)
  cov=$(echo "$last" | grep -o 'cov: [0-9]*' | grep -o '[0-9]*' || echo '?')
  ft=$(echo "$last" | grep -o 'ft: [0-9]*' | grep -o '[0-9]*' || echo '?')
  files=$(find "$corpus" -type f | wc -l)
  printf '%-24s %12s %8s %8s %8s\n' "$name" "$execs" "$cov" "$ft" "$files"
done
exit $failed
