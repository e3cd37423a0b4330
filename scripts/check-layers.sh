#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks that every library under src/ includes headers only from itself and the layers
# below it, and that nothing below app/ includes Qt Widgets or Charts. Exits 1 on a breach.
set -euo pipefail
cd "$(dirname "$0")/.."
layers=(base devicedata hart transport network params tables trend devices calibration ports recording app)
status=0
for ((i = 0; i < ${#layers[@]}; i++)); do
  lib=${layers[$i]}
  [ -d "src/$lib" ] || continue
  above=("${layers[@]:$((i + 1))}")
  for up in "${above[@]}"; do
    if hits=$(grep -rnE "#include \"$up/" "src/$lib" 2>/dev/null); then
      echo "src/$lib includes from the layer above it ($up):"
      echo "$hits"
      status=1
    fi
  done
  if [ "$lib" != app ]; then
    if hits=$(grep -rnE '#include <(QtWidgets|QtCharts|Q(Widget|MainWindow|Dialog|MessageBox|Chart|Application)\b)' "src/$lib" 2>/dev/null); then
      echo "src/$lib uses widgets:"
      echo "$hits"
      status=1
    fi
  fi
done
[ $status -eq 0 ] && echo "layers: every include points down"
exit $status
