#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# ensure_packages PKG...: installs the Debian packages that are missing.
# Root installs directly, others through sudo; with neither it names the packages and stops.

ensure_packages() {
  local missing=()
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      sudo=(sudo)
    else
      echo "These Debian packages are missing: ${missing[*]}" >&2
      echo "Install them as root (apt-get install ${missing[*]}) and run this again." >&2
      exit 1
    fi
  fi
  echo "Installing: ${missing[*]}"
  local apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get)
  local opts=(-y --no-install-recommends -o DPkg::Lock::Timeout=300)
  # Package lists on a fresh machine are stale: refresh them when an install fails.
  if ! "${apt[@]}" install "${opts[@]}" "${missing[@]}"; then
    "${apt[@]}" update -o DPkg::Lock::Timeout=300
    "${apt[@]}" install "${opts[@]}" "${missing[@]}"
  fi
}

# What building the program needs.
# (help2man makes the man pages; without it the build leaves them out.)
ORVEX_BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-serialport-dev qt6-charts-dev libqt6opengl6-dev libgl-dev
  libudev-dev
  help2man)
# What the tests, fuzzers and benchmarks add (dpkg-dev and desktop-file-utils: the package check).
ORVEX_TEST_PACKAGES=(xvfb xauth socat tshark clang libclang-rt-14-dev zlib1g-dev libbenchmark-dev
  desktop-file-utils help2man dpkg-dev lintian python3-pandas)
