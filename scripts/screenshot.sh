#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the README's screenshot: Orvex under Xvfb against hartsim (a ZR560 at address 0 and
# another maker's device at address 3). Orvex adds a network on the simulated loop, detects,
# opens the ZR560's measurement window, polls for a few seconds and saves the picture.
#   scripts/screenshot.sh [OUTPUT.png]     (default docs/main-window.png)
#   scripts/screenshot.sh --dead-device [OUTPUT.png]   (default docs/dead-device.png): the
#       simulated ZR560 falls silent after a few polling passes; the picture shows it dead
#   scripts/screenshot.sh --zr560-pages [DIR]   (default docs): the ZR560's programming window,
#       its settings read, one picture per page (zr560-special.png ...) and the echo curve
#       window (echo-curve.png)
#   scripts/screenshot.sh --recording [DIR]   (default docs): the ZR560's markers diagram while
#       hartsim's script raises and clears status bits (markers-diagram.png) and the recording
#       dialog while a recording runs (recording-dialog.png)
#   scripts/screenshot.sh --viewer [DIR]   (default docs): a recording of the ZR560 whose level
#       falls and whose level-lost bit rises half-way, opened in the record file viewer with
#       its measurement, status, echo curve and markers windows (record-viewer.png)
#   scripts/screenshot.sh --layout [OUTPUT.png]   (default docs/layout-1366x768.png): the main
#       window with the node, the ZR560's measurement window and its status window open, on
#       a 1366x768 screen unless SCREEN says otherwise
#   SCREEN=1366x768 scripts/screenshot.sh ...   (default 1280x800): the size of the screen
#   BUILD=build/dir scripts/screenshot.sh  (default build/release, built when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_packages "${ORVEX_BUILD_PACKAGES[@]}" xvfb xauth openbox

dead=0
layout=0
pages=""
recording=""
viewer=""
if [ "${1:-}" = "--viewer" ]; then
  viewer=$(realpath -m "${2:-docs}")
  shift $(( $# > 1 ? 2 : 1 ))
elif [ "${1:-}" = "--recording" ]; then
  recording=$(realpath -m "${2:-docs}")
  shift $(( $# > 1 ? 2 : 1 ))
elif [ "${1:-}" = "--layout" ]; then
  layout=1
  shift
elif [ "${1:-}" = "--dead-device" ]; then
  dead=1
  shift
elif [ "${1:-}" = "--zr560-pages" ]; then
  pages=$(realpath -m "${2:-docs}")
  shift $(( $# > 1 ? 2 : 1 ))
fi
if [ -n "$viewer" ]; then
  out="$viewer/record-viewer.png"
  # Times count from the simulator's start; the recording takes about 25 s after detection.
  # Unpaced answers: a sample a second includes its echo curve.
  sim_faults=(--fast --script "0s level 6; 12s level 5.2; 18s level 4.4; 20s level-lost on; 26s level 3.6")
  shot_options=()
elif [ -n "$recording" ]; then
  out="$recording/markers-diagram.png"
  # Status changes every few seconds for two minutes, so the diagram sees some whenever
  # detection ends (times count from the simulator's start).
  steps="0s level 6"
  for t in $(seq 0 12 120); do
    steps+="; $((t + 2))s level-lost on; $((t + 6))s level-lost off; $((t + 8))s tank-full on"
    steps+="; $((t + 11))s tank-full off; $((t + 4))s reference-lost on; $((t + 9))s reference-lost off"
  done
  sim_faults=(--script "$steps")
  shot_options=()
elif [ -n "$pages" ]; then
  out="$pages/echo-curve.png"
  sim_faults=()
  shot_options=()
elif [ "$dead" = 1 ]; then
  out=$(realpath -m "${1:-docs/dead-device.png}")
  # Detection (2 answers), the tag reading (3) and five polling passes (3 each) go through;
  # then the loop is silent.
  sim_faults=(--fault "silent,1000000+20")
  shot_options=(--until-no-answer)
elif [ "$layout" = 1 ]; then
  out=$(realpath -m "${1:-docs/layout-1366x768.png}")
  sim_faults=()
  shot_options=(--status-window)
  SCREEN=${SCREEN:-1366x768}
else
  out=$(realpath -m "${1:-docs/main-window.png}")
  sim_faults=()
  shot_options=()
fi
# The viewer with four companion windows needs a larger screen than one window.
screen=${SCREEN:-1280x800}
[ -n "$viewer" ] && [ -z "${SCREEN:-}" ] && screen=1680x1050
build=${BUILD:-build/release}
if [ ! -x "$build/tools/orvex-screenshot/orvex-screenshot" ] || [ ! -x "$build/tools/hartsim/hartsim" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVEX_TESTS=OFF -DORVEX_BENCH=OFF >/dev/null
  cmake --build "$build" --target orvex-screenshot hartsim
fi
mkdir -p "$(dirname "$out")"

work=$(mktemp -d)
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && { kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT

"$build/tools/hartsim/hartsim" --device zr560@0:id=0x00A1B2 --device generic@3 \
  --status zr560@0:48.6=0x01 "${sim_faults[@]}" >"$work/port" 2>"$work/hartsim.log" &
sim_pid=$!
pty=""
for _ in $(seq 50); do
  pty=$(head -n 1 "$work/port" 2>/dev/null || true)
  [ -n "$pty" ] && break
  sleep 0.1
done
[ -n "$pty" ] || { cat "$work/hartsim.log" >&2; exit 1; }

# A clean, private settings folder, so that the picture does not depend on the user's.
mkdir -p "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
# The session script is fixed text: the paths reach it as environment variables, never as
# code, so a path with quotes, spaces or "$(...)" in it stays a path.
cat >"$work/session.sh" <<'SESSION'
#!/usr/bin/env bash
command -v openbox >/dev/null && { openbox >/dev/null 2>&1 & sleep 1; }
XDG_CONFIG_HOME="$SHOT_WORK/config" XDG_RUNTIME_DIR="$SHOT_WORK/runtime" \
  "$SHOT_PROGRAM" --sim-port "$SHOT_PORT" LOG_FORM_ON $SHOT_OPTIONS ${SHOT_PAGES:+--zr560-pages "$SHOT_PAGES"} \
  ${SHOT_RECORDING:+--recording "$SHOT_RECORDING"} ${SHOT_VIEWER:+--viewer "$SHOT_VIEWER"} \
  --output "$SHOT_OUT"
SESSION
chmod +x "$work/session.sh"
SHOT_WORK=$work SHOT_PROGRAM=$(realpath "$build/tools/orvex-screenshot/orvex-screenshot") SHOT_PORT=$pty SHOT_OUT=$out \
  SHOT_OPTIONS="${shot_options[*]}" SHOT_PAGES=$pages SHOT_RECORDING=$recording SHOT_VIEWER=$viewer \
  xvfb-run -a -s "-screen 0 ${screen}x24" "$work/session.sh"
if [ -n "$viewer" ]; then
  echo "Screenshot: $viewer/record-viewer.png"
elif [ -n "$recording" ]; then
  echo "Screenshots: $recording/markers-diagram.png $recording/recording-dialog.png"
elif [ -n "$pages" ]; then
  echo "Screenshots: $pages/zr560-*.png $pages/echo-curve.png"
else
  echo "Screenshot: $out"
fi
