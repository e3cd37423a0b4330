#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds a release build and starts Orvex.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
ensure_packages "${ORVEX_BUILD_PACKAGES[@]}"

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVEX_TESTS=OFF -DORVEX_BENCH=OFF >/dev/null
cmake --build build/release

if [ -x build/release/src/app/orvex ]; then
  exec build/release/src/app/orvex "$@"
fi
exec build/release/tools/orvex-cli/orvex-cli --help
