#!/usr/bin/env bash
# Installs what is missing, builds, and collects one prefecture from the bundled simulator
# into a CSV file (no network needed). Extra arguments go to varunda-cli, e.g.
#   scripts/demo.sh --chain lawson --prefecture 京都府 --output kyoto.csv
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default -DVARUNDA_BUILD_TESTS=OFF >/dev/null
cmake --build --preset default --parallel "$(nproc)" --target varunda-cli
if [ $# -eq 0 ]; then
  set -- --chain seven-eleven --prefecture 13 --output demo.csv
fi
exec build/varunda-cli --demo "$@"
