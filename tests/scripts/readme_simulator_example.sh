#!/usr/bin/env bash
# Runs the README's "simulator of your own" example as written, in namespaces of its own: a
# network with nothing but loopback (no request can leave the machine, whatever the example
# does), a private /tmp (its /tmp/vh is a fresh folder) and a process tree that ends with it.
# Then once more with the port already taken: the simulator ends, and the command line must
# not run at all.
# Usage: tests/scripts/readme_simulator_example.sh README BUILD_DIR
set -euo pipefail
readme="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
build="$(cd "$2" && pwd)"
case "$build" in /tmp/*) echo "the build folder must not be under /tmp (this test mounts its own /tmp)"; exit 1 ;; esac

if [ -z "${VARUNDA_README_INSIDE:-}" ]; then
  user=()
  [ "$(id -u)" -ne 0 ] && user=(--map-root-user)
  exec env VARUNDA_README_INSIDE=1 unshare "${user[@]}" --net --mount --pid --fork --kill-child \
    bash "$0" "$readme" "$build"
fi

ip link set lo up
mount -t tmpfs -o mode=1777 tmpfs /tmp
example="$(awk '/^To run against a simulator of your own:/ {found = 1; next}
                found && /^```sh/ {inside = 1; next}
                inside && /^```/ {exit}
                inside {print}' "$readme")"
[ -n "$example" ] || { echo "the example was not found in $readme"; exit 1; }
echo "$example"

# The port taken: the simulator ends with a message and nothing else happens.
mkdir /tmp/taken && cd /tmp/taken && ln -s "$build" build
"$build/varunda-sim" --port 8443 >holder.log 2>&1 &
holder=$!
until grep -q '^listening' holder.log; do sleep 0.1; done
sh -c "$example" >out.txt 2>&1 || true
kill "$holder"
wait "$holder" || true
cat out.txt sim.log
grep -q '^varunda-sim: cannot serve' sim.log || { echo "FAIL: the simulator did not say why it ended"; exit 1; }
[ ! -e fm.csv ] || { echo "FAIL: the command line ran without its simulator"; exit 1; }
[ ! -e /tmp/vh ] || { echo "FAIL: a settings folder was made without the simulator's hosts"; exit 1; }

# The example as a newcomer runs it.
mkdir /tmp/fresh && cd /tmp/fresh && ln -s "$build" build
sh -c "$example" >out.txt 2>&1
cat out.txt
grep -q '^listening 127.0.0.1:8443' sim.log || { echo "FAIL: no listening line"; exit 1; }
[ "$(stat -c %a /tmp/vh)" = 700 ] || { echo "FAIL: /tmp/vh is not mode 0700"; exit 1; }
grep -q '^FamilyMart=127.0.0.1:8443' /tmp/vh/kvx.ini || { echo "FAIL: kvx.ini does not name the simulator"; exit 1; }
# 20 stores of 東京都 and the header, each line ending in CR LF.
[ "$(grep -c $'\r$' fm.csv)" = 21 ] || { echo "FAIL: fm.csv does not hold the header and 20 stores"; exit 1; }
echo "README example ok"
