#!/usr/bin/env bash
# Whole runs of varunda-cli against varunda-sim (a separate process, so the figures are the
# collector's own), one chain after another:
#   pause 0  : ~1,000 and ~10,000 stores: wall time, CPU time per store, peak RSS (median of
#              REPEAT runs), and how flat the peak RSS stays from 1,000 to 10,000 stores;
#   pauses on: a short run of ~120 stores per chain with the real pauses: wall time over the
#              floor, the sum of the pauses plus the simulator's answer time;
#   wget     : Lawson and FamilyMart at ~1,000 and ~10,000 stores with the pauses at 0 and the
#              postal codes from the table: the collector's CPU per request beside that of
#              `wget --no-http-keep-alive -i URLS` fetching the same store pages, one connection
#              each (the standard polite fetcher);
#   current  : today's services for the whole country: Lawson's search with the real pauses
#              (~14,500 stores, wall time against the floor of its pauses) and FamilyMart's
#              points with the pauses at 0 (~17,000 simulated stores, peak RSS);
#   window   : cold start of the window to its first paint (offscreen), when it is built.
# The simulator keeps its request log to itself, so its answer time is taken as the CPU time
# the varunda-sim process spent during the run (TLS included: an upper bound). The requests
# are counted on the wire (connect calls, with strace) in a pause-0 run of the same stores.
#
# Usage: scripts/bench-e2e.sh [build-dir]   (default build-bench; build it with
#        cmake --preset bench && cmake --build --preset bench)
# Environment: REPEAT (default 3), PARTS (default "rss wget floor current window"), CHAINS.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-bench}
CLI=$BUILD/varunda-cli
SIM=$BUILD/varunda-sim
REPEAT=${REPEAT:-3}
PARTS=${PARTS:-"rss wget floor current window"}
CHAINS=${CHAINS:-"seven-eleven lawson familymart"}
for tool in "$CLI" "$SIM" /usr/bin/time strace; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/install-deps.sh; build $BUILD)" >&2; exit 1; }
done

WORK=$(mktemp -d /tmp/varunda-bench-e2e.XXXXXX)
SIM_PID=""
stop_sim() {
  if [ -n "$SIM_PID" ]; then
    kill "$SIM_PID" 2>/dev/null || true
    wait "$SIM_PID" 2>/dev/null || true
    SIM_PID=""
  fi
}
trap 'stop_sim; rm -rf "$WORK"' EXIT

# Starts varunda-sim with $1 stores per prefecture; a fresh settings folder in $HOME_DIR.
start_sim() {
  stop_sim
  HOME_DIR=$WORK/home-$RANDOM
  mkdir -p "$HOME_DIR"
  : >"$WORK/sim.out"
  "$SIM" --stores "$1" --cert-dir "$WORK/certs" --write-services "$HOME_DIR/kvx.ini" >"$WORK/sim.out" &
  SIM_PID=$!
  for _ in $(seq 100); do
    grep -q '^listening' "$WORK/sim.out" && break
    sleep 0.1
  done
  SIM_PORT=$(sed -n 's/^listening 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$WORK/sim.out")
  [ -n "$SIM_PORT" ] || { echo "varunda-sim did not start" >&2; exit 1; }
}

# CPU seconds (user + system) the simulator has used so far.
sim_cpu() {
  awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) / hz }' "/proc/$SIM_PID/stat"
}

# Runs the collector once: $1 chain, $2 pause scale, the rest prefecture arguments.
# Prints "wall user sys maxrss_kb stores".
run_cli() {
  local chain=$1 scale=$2
  shift 2
  local out=$WORK/out.csv
  rm -f "$out"
  VARUNDA_HOME=$HOME_DIR VARUNDA_PAUSE_SCALE=$scale /usr/bin/time -o "$WORK/time" -f '%e %U %S %M' \
    "$CLI" --chain "$chain" "$@" --output "$out" 2>"$WORK/cli.err" || {
    echo "varunda-cli failed:" >&2
    cat "$WORK/cli.err" >&2
    exit 1
  }
  echo "$(cat "$WORK/time") $(($(wc -l <"$out") - 1))"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Per chain and size: median wall, CPU ms per store, peak RSS.
measure_size() {
  local chain=$1 perPrefecture=$2 runs=()
  start_sim "$perPrefecture"
  for _ in $(seq "$REPEAT"); do runs+=("$(run_cli "$chain" 0 --prefecture all)"); done
  stop_sim
  local wall cpu rss stores
  wall=$(printf '%s\n' "${runs[@]}" | awk '{ print $1 }' | median)
  cpu=$(printf '%s\n' "${runs[@]}" | awk '{ print ($2 + $3) * 1000 / $5 }' | median)
  rss=$(printf '%s\n' "${runs[@]}" | awk '{ print $4 / 1024 }' | median)
  stores=$(printf '%s\n' "${runs[@]}" | awk 'NR == 1 { print $5 }')
  echo "$stores $wall $cpu $rss"
}

if [[ " $PARTS " == *" rss "* ]]; then
  echo "== pause 0, every prefecture (median of $REPEAT runs) =="
  printf '%-13s %7s %9s %14s %10s\n' chain stores wall_s cpu_ms/store peak_rss_MB
  for chain in $CHAINS; do
    declare -A rss_at=()
    # 22 and 213 stores in each of the 47 prefectures: about 1,000 and 10,000 stores.
    for per in 22 213; do
      read -r stores wall cpu rss < <(measure_size "$chain" "$per")
      printf '%-13s %7d %9.2f %14.3f %10.1f\n' "$chain" "$stores" "$wall" "$cpu" "$rss"
      rss_at[$per]=$rss
    done
    awk -v a="${rss_at[22]}" -v b="${rss_at[213]}" -v c="$chain" \
      'BEGIN { printf "%-13s peak RSS 10,000 / 1,000 stores = %.3f (flat within 10 %%: %s)\n", c, b / a, (b / a <= 1.10 && b / a >= 0.90) ? "yes" : "NO" }'
  done
fi

if [[ " $PARTS " == *" wget "* ]]; then
  command -v wget >/dev/null || { echo "missing: wget (scripts/install-deps.sh)" >&2; exit 1; }
  echo "== pause 0, postal codes from the table: CPU per request, varunda-cli beside wget =="
  printf '%-11s %7s %9s %14s %16s %16s\n' chain stores requests cpu_ms/store cpu_ms/request wget_ms/request
  for chain in lawson familymart; do
    for per in 22 213; do
      start_sim "$per"
      sed -i 's/^PostalCode=.*/PostalCode=/' "$HOME_DIR/kvx.ini"
      read -r _ user sys _ stores < <(run_cli "$chain" 0 --prefecture all)
      # The requests of the same run, counted on the wire: one connect each.
      VARUNDA_HOME=$HOME_DIR VARUNDA_PAUSE_SCALE=0 strace -f -qq -e trace=connect -o "$WORK/strace" \
        "$CLI" --chain "$chain" --prefecture all --output "$WORK/counted.csv" 2>/dev/null
      requests=$(grep -c 'sin_port=htons('"$SIM_PORT"')' "$WORK/strace")
      # The store pages of that run, each fetched by wget on a connection of its own.
      tail -n +2 "$WORK/out.csv" | tr -d '\r' | LC_ALL=C sed 's/",$//; s/.*","//' >"$WORK/urls"
      /usr/bin/time -o "$WORK/wtime" -f '%U %S' wget --no-http-keep-alive --no-cache -q -O /dev/null \
        --ca-certificate="$WORK/certs/ca.pem" -i "$WORK/urls" || true
      pages=$(wc -l <"$WORK/urls")
      stop_sim
      read -r wuser wsys <"$WORK/wtime"
      awk -v c="$chain" -v s="$stores" -v r="$requests" -v u="$user" -v y="$sys" -v p="$pages" -v wu="$wuser" -v ws="$wsys" \
        'BEGIN { printf "%-11s %7d %9d %14.3f %16.3f %16.3f\n", c, s, r, (u + y) * 1000 / s, (u + y) * 1000 / r, (wu + ws) * 1000 / p }'
    done
  done
fi

# The pause after each request, in ms, by chain and by request: list or page, postal lookup.
pause_of() {
  case $1 in
    seven-eleven) echo 1000 ;;
    lawson) echo 300 ;;
    familymart) echo 500 ;;
  esac
}
postal_pause=300

if [[ " $PARTS " == *" floor "* ]]; then
  echo "== real pauses, ~120 stores per chain: wall time over the floor =="
  printf '%-13s %6s %8s %9s %10s %9s %8s\n' chain stores requests pauses_s sim_answer_s wall_s ratio
  for chain in $CHAINS; do
    # 7-Eleven answers a whole prefecture per request: spread its stores over ten of them.
    if [ "$chain" = seven-eleven ]; then
      per=12
      prefs=(--prefecture 1 --prefecture 2 --prefecture 3 --prefecture 4 --prefecture 5
        --prefecture 6 --prefecture 7 --prefecture 8 --prefecture 9 --prefecture 10)
    else
      per=120
      prefs=(--prefecture 1)
    fi
    start_sim "$per"
    # Count the requests on the wire (pause 0): the connections to the simulator's port, and
    # the stores written; every store costs one page request, the rest are lists or lookups.
    VARUNDA_HOME=$HOME_DIR VARUNDA_PAUSE_SCALE=0 strace -f -qq -e trace=connect -o "$WORK/connects" \
      "$CLI" --chain "$chain" "${prefs[@]}" --output "$WORK/count.csv" 2>/dev/null
    requests=$(grep -c "htons($SIM_PORT)" "$WORK/connects" || true)
    stores=$(($(wc -l <"$WORK/count.csv") - 1))
    lists=${#prefs[@]}
    lists=$((lists / 2))
    case $chain in
      seven-eleven) pauses_ms=$((requests * 1000)) ;;
      lawson) pauses_ms=$((requests * 300)) ;;
      # One list per prefecture and one page per store at 500 ms; the rest are postal lookups.
      familymart) pauses_ms=$(((lists + stores) * 500 + (requests - lists - stores) * postal_pause)) ;;
    esac
    before=$(sim_cpu)
    read -r wall _ _ _ written < <(run_cli "$chain" 1 "${prefs[@]}")
    after=$(sim_cpu)
    stop_sim
    awk -v c="$chain" -v s="$written" -v r="$requests" -v p="$pauses_ms" -v a="$before" -v b="$after" -v w="$wall" \
      'BEGIN { floor = p / 1000 + (b - a); printf "%-13s %6d %8d %9.1f %10.3f %9.2f %8.4f\n", c, s, r, p / 1000, b - a, w, w / floor }'
  done
  echo "(pause of $(pause_of seven-eleven)/$(pause_of lawson)/$(pause_of familymart) ms per 7-Eleven/Lawson/FamilyMart request, $postal_pause ms per postal lookup)"
fi

if [[ " $PARTS " == *" current "* ]]; then
  echo "== today's services, the whole country =="
  # Lawson's search with the real pauses: ~14,500 stores (309 a prefecture), postal codes from
  # the table. The floor is the pauses alone: 300 ms after each search.
  start_sim 309
  sed -i 's/^PostalCode=.*/PostalCode=/' "$HOME_DIR/kvx.ini"
  VARUNDA_HOME=$HOME_DIR VARUNDA_PAUSE_SCALE=0 strace -f -qq -e trace=connect -o "$WORK/connects" \
    "$CLI" --api current --chain lawson --prefecture all --output "$WORK/count.csv" 2>/dev/null || true
  requests=$(grep -c "htons($SIM_PORT)" "$WORK/connects" || true)
  before=$(sim_cpu)
  read -r wall user sys rss written < <(run_cli lawson 1 --api current --prefecture all)
  after=$(sim_cpu)
  stop_sim
  awk -v s="$written" -v r="$requests" -v w="$wall" -v a="$before" -v b="$after" -v m="$rss" \
    'BEGIN { floor = r * 0.3; printf "lawson current, real pauses: %d stores, %d searches, floor %.1f s (+ %.2f s simulator), wall %.2f s, peak RSS %.1f MB (goal: under 30 s)\n", s, r, floor, b - a, w, m / 1024 }'
  # FamilyMart's points with the pauses at 0: peak RSS for ~17,000 simulated stores (362 a
  # prefecture; a fifth not public and a fifth not yet open are not written).
  start_sim 362
  sed -i 's/^PostalCode=.*/PostalCode=/' "$HOME_DIR/kvx.ini"
  runs=()
  for _ in $(seq "$REPEAT"); do runs+=("$(run_cli familymart 0 --api current --prefecture all)"); done
  stop_sim
  rss=$(printf '%s\n' "${runs[@]}" | awk '{ print $4 / 1024 }' | median)
  wall=$(printf '%s\n' "${runs[@]}" | awk '{ print $1 }' | median)
  written=$(printf '%s\n' "${runs[@]}" | awk 'NR == 1 { print $5 }')
  printf 'familymart points, pause 0: %d simulated stores, %d written, wall %.2f s, peak RSS %.1f MB (goal: at most 20 MB)\n' \
    $((362 * 47)) "$written" "$wall" "$rss"
fi

if [[ " $PARTS " == *" window "* ]]; then
  echo "== window: start to first paint, offscreen =="
  PROBE=$BUILD/bench/varunda_first_paint
  if [ ! -x "$PROBE" ]; then
    echo "not measured: $PROBE is not built (configure with VARUNDA_BUILD_GUI=ON)"
  else
    times=()
    for i in $(seq $((REPEAT + 2))); do
      home=$WORK/window-$i
      mkdir -p "$home"
      times+=("$(VARUNDA_HOME=$home QT_QPA_PLATFORM=offscreen VARUNDA_START_NS=$(date +%s%N) "$PROBE" 2>/dev/null |
        sed -n 's/^first_paint_ms //p')")
    done
    printf 'first run %s ms; median of %d runs %s ms\n' "${times[0]}" "${#times[@]}" \
      "$(printf '%s\n' "${times[@]}" | median)"
  fi
fi
