#!/usr/bin/env bash
# Builds Varnick and starts it. The build tree's bin/ folder is the
# installation: a database is made there on the first run.
#
#   scripts/run.sh [PROGRAM ARGUMENTS]
#   scripts/run.sh --demo [--scenario NAME|FILE] [--seed N] [--stations N]
#
# --demo starts a demonstration instead: an installation of its own in
# build/demo/ (made once with the demo floor and its history), the receiver
# simulator on a pseudo-terminal that the demo's COM1 names, playing a
# scenario (default: evening), and the program on it. Closing the program
# ends the simulator.
#
# --stations N (2 to 4) shows a site instead: a throw-away PostgreSQL
# cluster (scripts/pg-cluster) holding the site database with the demo
# floor, N station folders in build/demo-site/station-<n>, each with its own
# receiver simulator (the receivers hear overlapping sets of buttons) and
# its window, side by side. Closing every window ends the simulators and
# removes the cluster.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup
scripts/build.sh
bin=build/bin

if [ "${1:-}" != "--demo" ]; then
  if [ ! -f "$bin/Varnick.db" ]; then
    "$bin/varnick-admin" init "$bin"
  fi
  exec "$bin/varnick" "$@"
fi

shift
scenario=evening
seed=$(date +%s)
stations=1
while [ $# -gt 0 ]; do
  case "$1" in
    --scenario) scenario=${2:?--scenario takes a name or a file}; shift 2 ;;
    --seed) seed=${2:?--seed takes a number}; shift 2 ;;
    --stations) stations=${2:?--stations takes a number}; shift 2 ;;
    *) echo "run.sh --demo: unknown argument $1 (--scenario NAME|FILE, --seed N, --stations N)" >&2; exit 2 ;;
  esac
done
if [ "$stations" != 1 ]; then
  [[ $stations =~ ^[2-4]$ ]] || { echo "run.sh --demo: --stations takes 2 to 4" >&2; exit 2; }
  exec scripts/demo-site.sh "$stations" "$scenario" "$seed"
fi

demo=$PWD/build/demo
mkdir -p "$demo"
# The program's own folder is its installation: the demo runs a link of the
# program that lives in the demo folder.
ln -f "$bin/varnick" "$demo/varnick" 2>/dev/null || cp -f "$bin/varnick" "$demo/varnick"
# The language packs the build ships beside the program.
mkdir -p "$demo/Language" && cp -f "$bin"/Language/Lang*.dll "$demo/Language/"
if [ ! -f "$demo/Varnick.db" ]; then
  "$bin/varnick-admin" init "$demo"
  # The first warnings come sooner than on a real floor, so that a call
  # changes colour within a minute of the start.
  "$bin/varnick-admin" seed-demo "$demo" --thresholds 30,60,180
fi

link=$demo/receiver
if ! grep -q '^\[SerialPorts\]' "$demo/Varnick.ini"; then
  printf '[SerialPorts]\n' >>"$demo/Varnick.ini"
fi
if ! grep -q "^COM1=$link\$" "$demo/Varnick.ini"; then
  sed -i "/^COM1=/d; /^\[SerialPorts\]/a COM1=$link" "$demo/Varnick.ini"
fi

"$bin/varnick-receiver-sim" --scenario "$scenario" --seed "$seed" --baud 9600 --link "$link" \
  --scenario-log "$demo/scenario.log" </dev/null >"$demo/receiver.log" 2>&1 &
sim=$!
trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  [ -L "$link" ] && break
  sleep 0.1
done
echo "Demonstration in $demo: scenario $scenario, seed $seed (what the guests did: $demo/scenario.log)"
"$demo/varnick"
