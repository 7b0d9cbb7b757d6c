#!/usr/bin/env bash
# Renders the window idle and in the middle of a run (status text and progress showing) to
# PNG files, offscreen, with a fake adapter: no network, no display needed.
#   scripts/screenshots.sh [OUTPUT_DIR]     (default: docs/screenshots)
# Writes OUTPUT_DIR/varunda-idle.png and OUTPUT_DIR/varunda-running.png.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/docs/screenshots}"
build="${VARUNDA_BUILD_DIR:-$root/build-screenshots}"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARUNDA_BUILD_TESTS=ON >/dev/null
fi
ninja -C "$build" varunda-screenshots >/dev/null

mkdir -p "$out"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
QT_QPA_PLATFORM=offscreen VARUNDA_HOME="$home" "$build/tests/gui/varunda-screenshots" "$out"
echo "$out/varunda-idle.png"
echo "$out/varunda-running.png"
