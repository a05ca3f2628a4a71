#!/usr/bin/env python3
"""Stations of one site against the real programs: how fast a call reaches the
other stations, how still the windows stand under load, and a soak.

Each run makes a site database (on the server VARNICK_TEST_PG names, else on a
throw-away cluster of its own from scripts/pg-cluster), station folders naming
it and the real varnick of each station offscreen with --trace-calls (see
tests/support/sitekit.py).

    bench/stations.py --latency 500 [--baud 9600]
        2 stations; presses one after another at the first station's receiver:
        the simulator's acknowledgement (the time its acknowledgement line
        arrived; at 9600 baud the acknowledgement takes 23 ms on the line) and
        the first station's "call opened" trace line, each to the second
        station's "call opened" trace line, median and p99.
    bench/stations.py --stalls 60 [--stations 10]
        10 stations, the first with a receiver playing 20 presses a second
        (the rush scenario), the others without one, each with --trace-stalls:
        every station's window-thread stall while the presses come.
    bench/stations.py --soak MINUTES
        2 stations, a rush on both receivers (buttons of their own), then every
        press of the simulators' logs against TB_CallRecord: lost, doubled and
        wrong rows.

Needs a build (scripts/build.sh) and the PostgreSQL server (scripts/setup).
Not part of the test run.
"""

import argparse
import os
import re
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "support"))
import sitekit  # noqa: E402

RUSH = """# 20 presses a second, each answered within half a minute; no second
# press of a button, so that each press of the log is one row.
buttons 1-400
keys 0 1 2 3 4 5 6 11 12
start 6
rate 1140 1260
answer 2 30
repeat 0
"""


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * fraction))]


def latency(site, bin_dir, presses, baud):
    first, second = site
    sim = sitekit.Sim(bin_dir, first.link, ["--baud", str(baud)] if baud else [])
    for station in site:
        station.start()
    time.sleep(4)
    delays = []
    from_owner = []
    unshown = 0
    unacknowledged = 0
    try:
        for n in range(presses):
            addr, key = 1 + n % 400, (0, 1, 2, 3, 4, 5, 6, 11, 12)[n % 9]
            sim_mark, owner_mark, shown_mark = sim.out.count(), first.err.count(), second.err.count()
            sim.command(f"press {addr} {key}")
            ack = sim.out.wait_for(rf"^RX .*acknowledgement of call .*button={addr} key={key} ", sim_mark, 5)
            opened = rf"^call opened \d+ addr={addr} key={key} "
            shown = second.err.wait_for(opened, shown_mark, 5)
            owned = first.err.wait_for(opened, owner_mark, 5)
            if not ack:
                unacknowledged += 1
            elif not shown:
                unshown += 1
            else:
                ms = int(shown[0][1].split()[2])
                delays.append(ms - ack[0][0] * 1000)
                if owned:
                    from_owner.append(ms - int(owned[0][1].split()[2]))
            sim.command(f"cancel {addr}")
            time.sleep(0.05)
    finally:
        sim.stop()
    line = f"{baud} baud" if baud else "an unpaced line"
    for label, values in ((f"the simulator's acknowledgement ({line}) -> shown at the second station", delays),
                          ("opened at the first station -> shown at the second", from_owner)):
        print(f"{label}: {len(values)} presses", end="")
        if values:
            print(f", median {statistics.median(values):.1f} ms, p99 {percentile(values, 0.99):.1f} ms, "
                  f"longest {max(values):.1f} ms")
        else:
            print()
    print(f"not acknowledged {unacknowledged}, acknowledged but not shown at the second within 5 s {unshown}")


def stalls(site, bin_dir, seconds, folder):
    scenario = os.path.join(folder, "rush.scenario")
    with open(scenario, "w") as out:
        out.write(RUSH)
    log = os.path.join(folder, "rush.log")
    sim = sitekit.Sim(bin_dir, site[0].link, ["--scenario", scenario, "--duration", str(seconds), "--baud",
                                              "9600", "--scenario-log", log])
    for station in site:
        station.start("--trace-stalls")
    try:
        # Pressing starts after 6 s, while the stations are still starting.
        time.sleep(12)
        begin = time.time()
        sim.out.wait_for(r"^SCENARIO done ", 0, seconds + 90)
        end = time.time()
    finally:
        sim.stop()
    print(f"{len(site)} stations, 1 receiver at 20 presses a second for {seconds} s: "
          f"{sim.out.matching('^SCENARIO done ')[0][1][9:] if sim.out.matching('^SCENARIO done ') else 'unfinished'}")
    for station in site:
        # Whole periods within the pressing (the programs' start lies before).
        lines = []
        for at, text in station.err.matching(r"^stall "):
            found = re.search(r"longest=(\d+) period=(\d+)", text)
            if begin <= at - int(found.group(2)) / 1000 and at <= end + 5:
                lines.append((at, int(found.group(1))))
        periods = [ms for _, ms in lines]
        opened = len(station.calls("opened"))
        if periods:
            worst_at = max(lines, key=lambda line: line[1])[0] - begin
            print(f"  {station.name}: longest stall {max(periods)} ms (in the 5 s before {worst_at:.0f} s), "
                  f"median of the 5 s periods' longest {statistics.median(periods):.0f} ms "
                  f"({len(periods)} periods), calls shown {opened}")
        else:
            print(f"  {station.name}: no stall lines (see {station.folder}/varnick.log)")


def soak(site, bin_dir, minutes, folder, connection):
    scenario = os.path.join(folder, "rush.scenario")
    with open(scenario, "w") as out:
        out.write(RUSH)
    baseline = int(sitekit.Cluster.query(connection, "SELECT coalesce(max(ID), 0) FROM TB_CallRecord")[0][0])
    logs = []
    sims = []
    for n, (station, buttons) in enumerate(zip(site, ("100-399", "400-699")), 1):
        logs.append(os.path.join(folder, f"rush-{n}.log"))
        sims.append(sitekit.Sim(bin_dir, station.link,
                                ["--scenario", scenario, "--seed", str(n), "--buttons", buttons, "--duration",
                                 str(int(minutes * 60)), "--baud", "9600", "--scenario-log", logs[-1]],
                                log_path=os.path.join(folder, f"rush-{n}.trace")))
    for station in site:
        station.start()
    try:
        for n, sim in enumerate(sims, 1):
            done = sim.out.wait_for(r"^SCENARIO done ", 0, minutes * 60 + 120)
            print(f"receiver {n}: {done[0][1][9:] if done else 'did not finish'}")
    finally:
        for sim in sims:
            sim.stop()
    where = f"ID > {baseline} AND Addr >= 100"
    deadline = time.monotonic() + 60
    counted = sitekit.account(connection, where, logs)
    while time.monotonic() < deadline and counted["lost"]:
        time.sleep(1)
        counted = sitekit.account(connection, where, logs)
    for station in site:
        station.stop()
    counted = sitekit.account(connection, where, logs)
    lost, doubled = sum(counted["lost"].values()), sum(counted["doubled"].values())
    print(f"presses {sum(counted['expected'].values())}, rows {sum(counted['actual'].values())}: lost {lost}, "
          f"doubled or never pressed {doubled}, wrong {len(counted['wrong'])}")
    for problem in counted["wrong"][:10]:
        print(f"  {problem}")
    return lost == 0 and doubled == 0 and not counted["wrong"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--latency", type=int, metavar="PRESSES", help="presses timed from one station to the other")
    mode.add_argument("--stalls", type=int, metavar="SECONDS", help="seconds of pressing with many stations")
    mode.add_argument("--soak", type=float, metavar="MINUTES", help="minutes of rush on two receivers")
    parser.add_argument("--stations", type=int, default=10, help="stations for --stalls (default 10)")
    parser.add_argument("--baud", type=int, default=9600,
                        help="pace the line of --latency at this speed (default 9600; 0: unpaced)")
    parser.add_argument("--bin", default=os.path.join(sitekit.ROOT, "build", "bin"))
    parser.add_argument("--keep", action="store_true", help="keep the stations' folders")
    args = parser.parse_args()

    cluster = sitekit.Cluster(own=not os.environ.get("VARNICK_TEST_PG"))
    folder = tempfile.mkdtemp(prefix="varnick-bench-stations-")
    ok = True
    site = []
    try:
        connection = cluster.new_schema(f"bench_{os.getpid()}")
        count = args.stations if args.stalls else 2
        site = sitekit.make_site(args.bin, connection, folder, count)
        if args.latency:
            latency(site, args.bin, args.latency, args.baud)
        elif args.stalls:
            stalls(site, args.bin, args.stalls, folder)
        else:
            ok = soak(site, args.bin, args.soak, folder, connection)
    finally:
        for station in site:
            station.stop()
        cluster.stop()
    if args.keep or not ok:
        print(f"the stations' folders and logs: {folder}")
    else:
        shutil.rmtree(folder, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
