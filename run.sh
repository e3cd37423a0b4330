#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds a release build and starts Orvex.
# Unless --no-sim is given, a simulated loop (hartsim: a ZR560 at address 0 and another
# maker's device at address 3) is started on a pseudo-terminal first and handed to Orvex by
# a link of its own (never by the raw /dev/pts/N, which another program may get once the
# loop is gone), listed as "Simulated loop (PATH)"; it stops when Orvex exits. Other
# arguments go to Orvex.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
ensure_packages "${ORVEX_BUILD_PACKAGES[@]}"

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVEX_TESTS=OFF -DORVEX_BENCH=OFF >/dev/null
cmake --build build/release

use_sim=1
args=()
for a in "$@"; do
  if [ "$a" = "--no-sim" ]; then use_sim=0; else args+=("$a"); fi
done

if [ ! -x build/release/src/app/orvex ]; then
  exec build/release/tools/orvex-cli/orvex-cli --help
fi

sim_pid=""
sim_dir=""
stop_sim() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=""
  fi
  [ -n "$sim_dir" ] && rm -rf "$sim_dir"
  sim_dir=""
}

if [ "$use_sim" = 1 ] && [ -x build/release/tools/hartsim/hartsim ]; then
  sim_dir=$(mktemp -d)
  trap stop_sim EXIT
  trap 'stop_sim; exit 130' INT TERM
  link="$sim_dir/hart-loop"
  build/release/tools/hartsim/hartsim --device zr560@0 --device generic@3 --link "$link" \
    >"$sim_dir/port" 2>"$sim_dir/hartsim.log" &
  sim_pid=$!
  pty=""
  for _ in $(seq 50); do
    pty=$(head -n 1 "$sim_dir/port" 2>/dev/null || true)
    [ -n "$pty" ] && [ -L "$link" ] && break
    pty=""
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$pty" ]; then
    echo "hartsim did not start:" >&2
    cat "$sim_dir/hartsim.log" >&2 || true
    exit 1
  fi
  echo "Simulated loop on $link (a ZR560 at address 0, another maker's device at address 3)"
  args+=(--sim-port "$link")
fi

status=0
build/release/src/app/orvex ${args[@]+"${args[@]}"} || status=$?
exit "$status"
