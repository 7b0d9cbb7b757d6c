#!/usr/bin/env bash
# Peak memory of varunda-cli when a list page is as large as the size limit lets it be: a
# FamilyMart and a Lawson list answered by varunda-sim with 63 MB of one shape each (bare line
# ends, short lines, lines of 64 and 100 bytes, one single line). Each line of a page is held
# in memory on its own, so the line count is what could make a small answer large in memory;
# the client breaks an answer off at a million line ends. Prints the exit code and the peak RSS
# (GNU time) of each run.
#
# Usage: scripts/bench-big-answers.sh [build-dir]   (default build-ci)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-ci}
CLI=$BUILD/varunda-cli
SIM=$BUILD/varunda-sim
for tool in "$CLI" "$SIM" /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

WORK=$(mktemp -d /tmp/varunda-big-answers.XXXXXX)
SIM_PID=""
cleanup() {
  if [ -n "$SIM_PID" ]; then
    kill "$SIM_PID" 2>/dev/null || true
    wait "$SIM_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

mkdir -p "$WORK/fixtures" "$WORK/home"
"$SIM" --stores 1 --fixtures "$WORK/fixtures" --write-services "$WORK/home/kvx.ini" >"$WORK/sim.out" &
SIM_PID=$!
for _ in $(seq 100); do
  grep -q '^listening' "$WORK/sim.out" && break
  sleep 0.1
done
grep -q '^listening' "$WORK/sim.out" || { echo "varunda-sim did not start" >&2; exit 1; }

# 63 MB of one shape into the file $2.
make_answer() {
  python3 - "$1" "$2" <<'EOF'
import sys
shape, path = sys.argv[1], sys.argv[2]
size = 63 * 1024 * 1024
unit = {"bare-lf": b"\n", "bare-cr": b"\r", "short-lines": b"ab\r\n",
        "64-byte-lines": b"x" * 62 + b"\r\n", "100-byte-lines": b"y" * 98 + b"\r\n",
        "one-line": b"z" * 4096}[shape]
with open(path, "wb") as out:
    block = unit * (1024 * 1024 // len(unit) + 1)
    written = 0
    while written < size:
        piece = block[: size - written]
        out.write(piece)
        written += len(piece)
EOF
}

printf '%-10s %-15s %5s %10s\n' chain shape exit peak-MB
for chain in familymart lawson; do
  case "$chain" in
    familymart) fixture=famima_articleList ;;
    lawson) fixture=smt_lawson_zdcemaphttp2.cgi ;;
  esac
  for shape in bare-lf bare-cr short-lines 64-byte-lines 100-byte-lines one-line; do
    rm -f "$WORK"/fixtures/*
    make_answer "$shape" "$WORK/fixtures/$fixture"
    status=0
    VARUNDA_HOME="$WORK/home" VARUNDA_PAUSE_SCALE=0 /usr/bin/time -v -o "$WORK/time.txt" \
      "$CLI" --chain "$chain" --prefecture 13 --output "$WORK/out.csv" >/dev/null 2>"$WORK/cli.err" || status=$?
    peak=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$WORK/time.txt")
    printf '%-10s %-15s %5s %10.1f\n' "$chain" "$shape" "$status" "$(echo "$peak / 1024" | bc -l)"
    rm -f "$WORK/out.csv" "$WORK/out.csv.log"
  done
done
