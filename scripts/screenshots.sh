#!/usr/bin/env bash
# Renders the window and its boxes to PNG files, offscreen: idle, in the middle of a run,
# the cancel question, stopping after a cancel, the end question, an error box (all with a
# fake adapter), and the demo window in the middle of a run against the bundled simulator on
# loopback. No network, no display needed.
#   scripts/screenshots.sh [OUTPUT_DIR]     (default: docs/screenshots)
# Writes OUTPUT_DIR/varunda-{idle,running,stopping,demo}.png and
# OUTPUT_DIR/varunda-box-{cancel,end,error}.png, and prints their names.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/docs/screenshots}"
build="${VARUNDA_BUILD_DIR:-$root/build-screenshots}"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARUNDA_BUILD_TESTS=ON >/dev/null
fi
ninja -C "$build" varunda-screenshots varunda-sim >/dev/null

mkdir -p "$out"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
QT_QPA_PLATFORM=offscreen VARUNDA_HOME="$home" "$build/tests/gui/varunda-screenshots" "$out"
