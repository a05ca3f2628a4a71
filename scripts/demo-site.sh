#!/usr/bin/env bash
# A demonstration site, started by `scripts/run.sh --demo --stations N`:
# a throw-away PostgreSQL cluster (scripts/pg-cluster) with a site database
# holding the demo floor, N stations in build/demo-site/station-<n> (each a
# folder with its Varnick.ini naming the site database and its own receiver
# link), a receiver simulator for each (their buttons overlap, so that some
# presses are heard by two receivers) and the stations' windows side by side.
# When every window is closed the simulators end and the cluster is removed.
#
#   scripts/demo-site.sh N SCENARIO SEED
#
# Expects the programs built in build/bin (run.sh builds them).
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 3 ] || { echo "usage: scripts/demo-site.sh STATIONS SCENARIO SEED" >&2; exit 2; }
stations=$1
scenario=$2
seed=$3
bin=$PWD/build/bin
site=$PWD/build/demo-site

sims=()
windows=()
cluster=$(mktemp -d /tmp/varnick-demo-pg.XXXXXX)
cleanup() {
  local pid
  for pid in "${windows[@]}" "${sims[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${windows[@]}" "${sims[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  scripts/pg-cluster stop "$cluster" || true
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

scripts/pg-cluster start "$cluster" >/dev/null
# shellcheck source=/dev/null
source "$cluster/env"
connection=$VARNICK_TEST_PG
"$bin/varnick-admin" init --postgresql "$connection" >/dev/null

# The screen the windows share: as wide as the display says, else full HD.
screen_w=1920
screen_h=1080
if command -v xdpyinfo >/dev/null 2>&1 && [ -n "${DISPLAY:-}" ]; then
  if size=$(xdpyinfo 2>/dev/null | sed -n 's/^ *dimensions: *\([0-9]*\)x\([0-9]*\) .*/\1 \2/p') &&
    [ -n "$size" ]; then
    read -r screen_w screen_h <<<"$size"
  fi
fi
# Side by side where each window gets 800 pixels or more, else overlapping,
# each a little lower and further right than the one before.
width=$((screen_w / stations))
step_x=$width
step_y=0
if [ "$width" -lt 800 ]; then
  width=$((screen_w < 800 ? screen_w : 800))
  step_x=$(((screen_w - width) / (stations - 1)))
  step_y=40
fi
height=$((screen_h - step_y * (stations - 1)))

rm -rf "$site"
for n in $(seq "$stations"); do
  folder=$site/station-$n
  mkdir -p "$folder"
  (
    umask 077
    cat >"$folder/Varnick.ini" <<INI
[Database]
Engine=postgresql
Connection="$connection"
[Users]
DefaultPassword=870870
[Device]
Codepage=CP1252
[SerialPorts]
COM1=$folder/receiver
[Station]
Name=Station $n
INI
  )
  # The program's own folder is the station's installation.
  ln -f "$bin/varnick" "$folder/varnick" 2>/dev/null || cp -f "$bin/varnick" "$folder/varnick"
  # The language packs the build ships beside the program.
  mkdir -p "$folder/Language" && cp -f "$bin"/Language/Lang*.dll "$folder/Language/"
done
# The floor goes into the site database once; its plan pictures lie beside
# each station.
"$bin/varnick-admin" seed-demo "$site/station-1" --thresholds 30,60,180 >/dev/null
for n in $(seq 2 "$stations"); do
  cp -a "$site/station-1/Layer" "$site/station-$n/"
done

for n in $(seq "$stations"); do
  folder=$site/station-$n
  # Receivers in turn hear buttons 1-8 and 5-12: 5 to 8 reach two of them.
  if [ $((n % 2)) -eq 1 ]; then buttons=1-8; else buttons=5-12; fi
  "$bin/varnick-receiver-sim" --scenario "$scenario" --seed $((seed + n)) --buttons "$buttons" --baud 9600 \
    --link "$folder/receiver" --scenario-log "$folder/scenario.log" </dev/null >"$folder/receiver.log" 2>&1 &
  sims+=($!)
done
for n in $(seq "$stations"); do
  for _ in $(seq 50); do
    [ -L "$site/station-$n/receiver" ] && break
    sleep 0.1
  done
done
for n in $(seq "$stations"); do
  folder=$site/station-$n
  (cd "$folder" && exec ./varnick >"$folder/varnick.log" 2>&1) &
  windows+=($!)
done
# Each window opens filling the screen; xdotool (scripts/setup installs it)
# lays them out.
if command -v xdotool >/dev/null 2>&1 && [ -n "${DISPLAY:-}" ]; then
  for n in $(seq "$stations"); do
    if window=$(timeout 30 xdotool search --sync --onlyvisible --pid "${windows[n - 1]}" 2>/dev/null | tail -n 1) &&
      [ -n "$window" ]; then
      xdotool windowsize "$window" "$width" "$height" \
        windowmove "$window" $(((n - 1) * step_x)) $(((n - 1) * step_y)) || true
    fi
  done
fi
echo "Demonstration site: $stations stations in $site on a site database in $cluster," \
  "scenario $scenario, seed $seed (each station's receiver.log, scenario.log and varnick.log)"
for pid in "${windows[@]}"; do
  wait "$pid" || true
done
