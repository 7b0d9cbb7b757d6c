#!/usr/bin/env bash
# Builds the libFuzzer targets with the `fuzz` preset (clang, ASan + UBSan) and runs each one
# for a short, bounded time. A crash or sanitizer report stops the script with its output.
#
#   scripts/fuzz.sh               every target, FUZZ_SECONDS (default 20) each
#   scripts/fuzz.sh fuzz_pattern  only the named targets
#
# Corpora grow under build-fuzz/corpus/<target>, crash inputs land in build-fuzz/crashes/.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${FUZZ_SECONDS:-20}"
build="$root/build-fuzz"

cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz_all -- -j"${FUZZ_JOBS:-2}"

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for src in fuzz/fuzz_*.cpp; do
    targets+=("$(basename "$src" .cpp)")
  done
fi

mkdir -p "$build/crashes"
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  echo "== $target (${seconds}s)"
  log="$build/$target.log"
  if ! "$build/fuzz/$target" "$corpus" -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=2048 \
    -artifact_prefix="$build/crashes/$target-" -print_final_stats=1 >"$log" 2>&1; then
    cat "$log" >&2
    echo "$target failed; the input is in $build/crashes" >&2
    exit 1
  fi
  grep '^stat::number_of_executed_units' "$log" || true
done
echo "all fuzz targets ran clean"
