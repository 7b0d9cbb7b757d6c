#!/usr/bin/env bash
# Builds the libFuzzer targets with the `fuzz` preset (clang, ASan + UBSan) and runs each one
# for a bounded time, seeded with the matching fixtures from tests/data.
#
#   scripts/fuzz.sh                          every target, FUZZ_SECONDS (default 20) each
#   scripts/fuzz.sh fuzz_postal fuzz_pattern only the named targets
#   scripts/fuzz.sh --ci                     every target for FUZZ_SECONDS (default 5): the CI run
#   FUZZ_SECONDS=600 scripts/fuzz.sh         the long run, ten minutes a target, before a release
#                                            or after a change to a page reader
#
# Every target runs even when an earlier one fails; the script then exits non-zero if any
# target crashed, leaked, hit a sanitizer report or spent more than FUZZ_TIMEOUT (default 10)
# seconds on one input. For each target it prints the executions done and the time taken.
#
# Corpora grow under build-fuzz/corpus/<target>. The fixtures are copied to
# build-fuzz/seeds/<target> first and read from there, so a run never writes into tests/data.
# Crash inputs land in build-fuzz/crashes/<target>-crash-*; to make one a regression fixture,
# minimise it (build-fuzz/fuzz/<target> -minimize_crash=1 -runs=10000 <input>), put it under
# tests/data/<chain>/regress/ and feed it to the parser in tests/test_parser_regressions.cpp.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz"
data="$root/tests/data"

ci=0
requested=()
for arg in "$@"; do
  case "$arg" in
    --ci) ci=1 ;;
    -h | --help)
      sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
      exit 0
      ;;
    -*)
      echo "unknown option $arg" >&2
      exit 2
      ;;
    *) requested+=("$arg") ;;
  esac
done
if [ "$ci" = 1 ]; then
  seconds="${FUZZ_SECONDS:-5}"
else
  seconds="${FUZZ_SECONDS:-20}"
fi
per_input="${FUZZ_TIMEOUT:-10}"

# The fixtures each target starts from (globs under tests/data), with the chain's regress/
# folder, where every input that once crashed a reader is kept.
seed_globs() {
  case "$1" in
    fuzz_seven_eleven) echo "seven_eleven/*.json seven_eleven/regress/*" ;;
    fuzz_lawson_list) echo "lawson/list_* lawson/regress/*" ;;
    fuzz_lawson_page) echo "lawson/*.html lawson/regress/*" ;;
    fuzz_familymart_list) echo "familymart/list* familymart/regress/*" ;;
    fuzz_familymart_page) echo "familymart/page* familymart/regress/*" ;;
    fuzz_postal) echo "postal/*.xml postal/regress/*" ;;
    fuzz_postal_table) echo "postal/addresses/*" ;;
    fuzz_decode_unicode_escapes) echo "seven_eleven/*.json" ;;
    fuzz_decode_utf8) echo "familymart/*.html lawson/list_*" ;;
    fuzz_euc_to_ansi) echo "lawson/*.html" ;;
    fuzz_strip_tags) echo "familymart/*.html lawson/*.html" ;;
    fuzz_pattern) echo "lawson/list_*" ;;
    *) echo "" ;;
  esac
}

# Options of a target's own. The request sequences are twelve requests of two bytes each at
# most, and worth trying whole from the start rather than grown a byte at a time.
target_flags() {
  case "$1" in
    fuzz_http_sequence) echo "-max_len=24 -len_control=0" ;;
    *) echo "-max_len=4096" ;;
  esac
}

cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz_all -- -j"${FUZZ_JOBS:-2}"

all=()
for src in fuzz/fuzz_*.cpp; do
  all+=("$(basename "$src" .cpp)")
done
if [ "${#requested[@]}" -gt 0 ]; then
  targets=("${requested[@]}")
else
  targets=("${all[@]}")
fi
for target in "${targets[@]}"; do
  if [ ! -x "$build/fuzz/$target" ]; then
    echo "no fuzz target $target (have: ${all[*]})" >&2
    exit 2
  fi
done

shopt -s nullglob
mkdir -p "$build/crashes"
failed=()
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  seeds="$build/seeds/$target"
  rm -rf "$seeds"
  mkdir -p "$corpus" "$seeds"
  read -ra patterns <<<"$(seed_globs "$target")"
  for pattern in "${patterns[@]}"; do
    for file in "$data"/$pattern; do
      [ -f "$file" ] && cp "$file" "$seeds/$(echo "${file#"$data"/}" | tr / _)"
    done
  done
  log="$build/$target.log"
  echo "== $target (${seconds}s, $(find "$seeds" -type f | wc -l) seed files)"
  started=$SECONDS
  status=0
  # The outer limit only catches a fuzzer that stops answering; libFuzzer's own -timeout
  # reports a slow input with its bytes.
  read -ra flags <<<"$(target_flags "$target")"
  timeout --kill-after=10 "$((seconds * 2 + 60))" \
    "$build/fuzz/$target" "$corpus" "$seeds" -max_total_time="$seconds" -timeout="$per_input" \
    "${flags[@]}" -rss_limit_mb=2048 -artifact_prefix="$build/crashes/$target-" -print_final_stats=1 \
    >"$log" 2>&1 || status=$?
  elapsed=$((SECONDS - started))
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  echo "$target: ${runs:-?} executions in ${elapsed}s"
  if [ "$status" != 0 ]; then
    tail -n 60 "$log" >&2
    echo "$target FAILED (exit $status); full log $log, input in $build/crashes" >&2
    failed+=("$target")
  fi
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz targets failed: ${failed[*]}" >&2
  exit 1
fi
echo "all fuzz targets ran clean"
