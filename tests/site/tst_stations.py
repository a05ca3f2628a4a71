#!/usr/bin/env python3
"""Two stations on one site database, end to end.

A new schema on the test server (VARNICK_TEST_PG) holds the site; two station
folders name it, each with its own receiver simulator, and the real varnick of
each runs offscreen with --trace-calls. Checked:

- a press at either receiver is acknowledged there and shows at both stations;
- a press heard by both receivers at once is one call at each station, two
  presses of a button at one receiver are two;
- a cancel at either receiver closes the call at both stations and writes one
  TB_CallRecord row;
- settings applied in one station's window (through its operator control,
  varnick --control) hold at the other; the other's Apply over that change
  is refused and writes nothing;
- a rush on both receivers while the server goes away for a few seconds and
  comes back: every press of the simulators' logs is in TB_CallRecord once,
  cancelled, and the calls that opened while the server was there showed at
  both stations.

The server is restarted, so the test runs alone (RUN_SERIAL). Ends with
"N passed, N failed" and status 1 when any check failed.

    tests/site/tst_stations.py --bin build/bin [--keep]
"""

import argparse
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
import sitekit  # noqa: E402

SHOWN_WITHIN = 5.0  # seconds for a call to reach the other station
RUSH_SCENARIO = """# Both receivers near their line's limit; no second press of a button, so
# that every call of the log is one row. Each receiver takes buttons of its
# own (--buttons).
buttons 1-12
keys 0 1 2 3 4 5 6 11 12
start 6
rate 1140 1260
answer 2 10
repeat 0
"""
RUSH_SECONDS = 15
SERVER_AWAY_SECONDS = 3


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def report(self, name, problems):
        if problems:
            self.failed += 1
            print(f"FAIL {name}")
            for problem in problems[:20]:
                print(f"    {problem}")
            if len(problems) > 20:
                print(f"    ... and {len(problems) - 20} more")
        else:
            self.passed += 1
            print(f"PASS {name}")
        sys.stdout.flush()


def records(connection, where):
    return sitekit.Cluster.query(
        connection, f"SELECT Addr, SERType, CallTime, ProcTime, State FROM TB_CallRecord WHERE {where}")


def max_record_id(connection):
    return int(sitekit.Cluster.query(connection, "SELECT coalesce(max(ID), 0) FROM TB_CallRecord")[0][0])


def shown_at_every_station(stations, what, addr, key, marks):
    problems = []
    for station in stations:
        seen = station.err.wait_for(rf"^call {what} \d+ addr={addr} key={key} ", marks[station.name],
                                    SHOWN_WITHIN)
        if not seen:
            problems.append(f"{station.name} showed no call {what} of button {addr} key {key} "
                            f"within {SHOWN_WITHIN:g} s")
    return problems


def presses_and_cancels(checks, connection, stations, sims):
    """The scripted part: each table row is one case."""
    a, b = sims
    marks = {s.name: s.err.count() for s in stations}

    # A press at one receiver is acknowledged there and shows at both stations.
    for label, sim, addr, key in (("the first", a, 1, 1), ("the second", b, 9, 2)):
        since = sim.out.count()
        sim.command(f"press {addr} {key}")
        problems = []
        if not sim.out.wait_for(rf"^RX .*acknowledgement of call .*button={addr} key={key} ", since, 5):
            problems.append(f"the station on {label} receiver did not acknowledge the press")
        problems += shown_at_every_station(stations, "opened", addr, key, marks)
        checks.report(f"a press at {label} receiver shows at both stations", problems)

    # A press both receivers hear is one call at each station.
    a.command("press 5 3")
    b.command("press 5 3")
    time.sleep(SHOWN_WITHIN)
    problems = []
    for station in stations:
        opened = station.calls("opened", addr=5, key=3, since=marks[station.name])
        if len(opened) != 1:
            problems.append(f"{station.name} opened {len(opened)} calls of button 5 key 3")
    checks.report("a press heard by both receivers is one call at each station", problems)

    # A guest pressing twice is two calls, however soon after the first.
    since = {s.name: s.err.count() for s in stations}
    baseline = max_record_id(connection)
    a.command("press 2 4")
    time.sleep(0.5)
    a.command("press 2 4")
    time.sleep(SHOWN_WITHIN)
    problems = []
    for station in stations:
        opened = station.calls("opened", addr=2, key=4, since=since[station.name])
        if len(opened) != 2:
            problems.append(f"{station.name} opened {len(opened)} calls of button 2 key 4")
    a.command("cancel 2")
    for station in stations:
        closed = station.err.wait_for(r"^call closed \d+ addr=2 key=4 ", since[station.name], SHOWN_WITHIN, 2)
        if len(closed) != 2:
            problems.append(f"{station.name} closed {len(closed)} calls of button 2 key 4")
    time.sleep(1.0)
    rows = records(connection, f"ID > {baseline} AND Addr = 2")
    if len(rows) != 2:
        problems.append(f"{len(rows)} rows in TB_CallRecord for the two presses of button 2")
    checks.report("two presses of a button at one receiver half a second apart are two calls and two rows",
                  problems)

    # A cancel at either receiver closes the call at both stations and
    # writes one row.
    for label, sim, addr, key in (("a button both receivers hear", a, 5, 3),
                                  ("a button of the first receiver", a, 1, 1),
                                  ("a button of the second receiver", b, 9, 2)):
        baseline = max_record_id(connection)
        sim.command(f"cancel {addr}")
        problems = shown_at_every_station(stations, "closed", addr, key, marks)
        deadline = time.monotonic() + SHOWN_WITHIN
        rows = []
        while time.monotonic() < deadline:
            rows = records(connection, f"ID > {baseline} AND Addr = {addr}")
            if rows:
                break
            time.sleep(0.2)
        time.sleep(1.0)  # a second row would come now
        rows = records(connection, f"ID > {baseline} AND Addr = {addr}")
        if len(rows) != 1:
            problems.append(f"{len(rows)} rows in TB_CallRecord for the cancel of button {addr}")
        elif rows[0][1] != str(key) or rows[0][4] != "2":
            problems.append(f"the row of button {addr} is {rows[0]}: key {key}, state 2 expected")
        checks.report(f"a cancel of {label} closes it at both stations and writes one row", problems)


def settings_between_stations(checks, connection, stations, sims):
    """A configuration change saved on the site while the stations run
    reaches both: a button renamed there is named so on the next call, at the
    station whose receiver heard it and at the other."""
    a, _ = sims
    sitekit.Cluster.query(connection, "UPDATE TB_Caller SET SName='Renamed 6' WHERE Addr=6")
    time.sleep(1.0)  # within a second
    marks = {s.name: s.err.count() for s in stations}
    a.command("press 6 2")
    problems = []
    for station in stations:
        if not station.err.wait_for(r"^call opened \d+ addr=6 key=2 .*name=Renamed 6$", marks[station.name],
                                    SHOWN_WITHIN):
            problems.append(f"{station.name} did not show the call of button 6 as Renamed 6")
    a.command("cancel 6")
    for station in stations:
        station.err.wait_for(r"^call closed \d+ addr=6 ", marks[station.name], SHOWN_WITHIN)
    checks.report("a button renamed on the site is named so at both stations", problems)


LOGIN, SETTINGS = 32771, 32773
REFUSAL_CANCEL = "button1005"  # the refusal's Cancel; button1004 reloads


def open_settings(station):
    """Logs in as admin and opens the settings window on its first page,
    the information page, through the station's operator control."""
    station.operate(f"menu {LOGIN}")
    station.operate("type userNameEdit admin")
    station.operate("type passwordEdit 870870")
    station.operate("click okButton")
    station.operate(f"menu {SETTINGS}")
    station.operate("text thresholdEdit1")  # waits until the page is shown


def set_thresholds(station, times):
    for n, hms in enumerate(times, 1):
        station.operate(f"type thresholdEdit{n} {hms}")


def common_config(connection):
    rows = sitekit.Cluster.query(connection, "SELECT encode(PValue, 'hex') FROM TB_Config WHERE PName='common'")
    return bytes.fromhex(rows[0][0]) if rows else b""


def holds_text(blob, text):
    return any(text.encode(encoding) in blob for encoding in ("utf-8", "utf-16-le"))


def settings_apply_between_stations(checks, connection, stations, sims):
    """Settings applied in one station's window reach the other within a
    second; an Apply at the other over that change is refused, names what
    changed and writes nothing."""
    a, b = stations
    problems = []
    try:
        open_settings(b)  # b's page is read before a changes anything
        open_settings(a)
        set_thresholds(a, ("00:00:01", "00:00:02", "00:00:03"))
        a.operate("click applyButton")
        time.sleep(1.0)

        b.operate("type customerNameEdit Stale name")
        b.operate("click applyButton")
        refusal = b.operate("message", timeout=5)
        deadline = time.monotonic() + 5
        while refusal == "none" and time.monotonic() < deadline:
            time.sleep(0.1)
            refusal = b.operate("message")
        if "information page" not in refusal:
            problems.append(f"{b.name}'s Apply over {a.name}'s change was not refused naming the information page "
                            f"settings: {refusal!r}")
        else:
            print(f"    {b.name} said: {refusal.splitlines()[0]}")
            b.operate(f"click {REFUSAL_CANCEL}")
        b.operate("click cancelButton")
        if holds_text(common_config(connection), "Stale name"):
            problems.append(f"{b.name}'s refused Apply was written to the site")
    except sitekit.SiteError as error:
        problems.append(str(error))
    checks.report("a stale Apply at one station is refused and writes nothing", problems)

    # The short thresholds hold at both stations: a call reaches the final
    # stage (state 5) within 3 s; it stays open until its cancel (the demo
    # keeps timing after the final stage), one row.
    problems = []
    baseline = max_record_id(connection)
    marks = {s.name: s.err.count() for s in stations}
    sims[1].command("press 8 3")
    for station in stations:
        if not station.err.wait_for(r"^call changed \d+ addr=8 key=3 \S+ state=5 ", marks[station.name],
                                    3 + SHOWN_WITHIN):
            problems.append(f"{station.name} did not take the call to the final stage at {a.name}'s 3 s")
    sims[1].command("cancel 8")
    for station in stations:
        station.err.wait_for(r"^call closed \d+ addr=8 key=3 ", marks[station.name], SHOWN_WITHIN)
    time.sleep(1.0)
    rows = records(connection, f"ID > {baseline} AND Addr = 8")
    if len(rows) != 1:
        problems.append(f"{len(rows)} rows for the call cancelled at the final stage")
    checks.report("thresholds applied in one station's window hold at the other", problems)

    # Long thresholds again for what follows, saved with OK this time.
    problems = []
    try:
        set_thresholds(a, ("01:00:00", "02:00:00", "03:00:00"))
        a.operate("click okButton")
        a.operate(f"menu {LOGIN}")  # logs out
        b.operate(f"menu {LOGIN}")
    except sitekit.SiteError as error:
        problems.append(str(error))
    checks.report("the thresholds are set back at the first station", problems)


def rush_with_server_restart(checks, cluster, connection, stations, bin_dir, folder):
    scenario = os.path.join(folder, "rush.scenario")
    with open(scenario, "w") as out:
        out.write(RUSH_SCENARIO)
    baseline = max_record_id(connection)
    marks = {s.name: s.err.count() for s in stations}
    logs = []
    sims = []
    for n, (station, buttons) in enumerate(zip(stations, ("100-299", "300-499")), 1):
        log = os.path.join(folder, f"rush-{n}.log")
        logs.append(log)
        sims.append(sitekit.Sim(bin_dir, station.link,
                                ["--scenario", scenario, "--seed", str(n), "--buttons", buttons,
                                 "--duration", str(RUSH_SECONDS), "--baud", "9600", "--scenario-log", log],
                                log_path=os.path.join(folder, f"rush-{n}.trace")))
    problems = []
    try:
        time.sleep(6 + RUSH_SECONDS / 2)
        away_from = time.time()
        cluster.restart(SERVER_AWAY_SECONDS)
        back_at = time.time()
        for n, sim in enumerate(sims, 1):
            if not sim.out.wait_for(r"^SCENARIO done ", 0, RUSH_SECONDS + 60):
                problems.append(f"the rush at receiver {n} did not finish")
            else:
                print(f"    receiver {n}: {sim.out.matching('^SCENARIO done ')[0][1][9:]}")
    finally:
        for sim in sims:
            sim.stop()
    for station in stations:
        if not station.running():
            problems.append(f"{station.name} ended during the rush")

    # Rows that waited for the server are written once it is back.
    where = f"ID > {baseline} AND Addr >= 100"
    deadline = time.monotonic() + 60
    counted = sitekit.account(connection, where, logs)
    while time.monotonic() < deadline and counted["lost"]:
        time.sleep(1)
        counted = sitekit.account(connection, where, logs)
    time.sleep(2)
    counted = sitekit.account(connection, where, logs)
    expected, actual = counted["expected"], counted["actual"]
    problems += [f"lost: button {c[0]} key {c[1]} at {c[2]} s x{n}" for c, n in counted["lost"].items()]
    problems += [f"twice or never pressed: button {c[0]} key {c[1]} at {c[2]} s x{n}"
                 for c, n in counted["doubled"].items()]
    problems += counted["wrong"]
    print(f"    {sum(expected.values())} presses in the logs, {sum(actual.values())} rows written")
    checks.report("a rush on both receivers with the server away for a while loses and doubles nothing",
                  problems)

    # A call that opened and closed while the server was away (or while the
    # station was connecting again) need not show at the other station.
    problems = []
    for owner, log, other in ((stations[0], logs[0], stations[1]), (stations[1], logs[1], stations[0])):
        pressed = sitekit.scenario_presses(log)[0]
        opened_at = {(c["addr"], c["key"], sitekit.hms_seconds(c["time"])): c["ms"] / 1000
                     for c in owner.calls("opened", since=marks[owner.name])}
        shown = {(c["addr"], c["key"], sitekit.hms_seconds(c["time"]))
                 for c in other.calls("opened", since=marks[other.name])}
        due = [call for call in pressed if call in opened_at and
               (opened_at[call] < away_from - 1 or opened_at[call] > back_at + 10)]
        missing = [call for call in due if call not in shown]
        if missing:
            problems.append(f"{other.name} never showed {len(missing)} of the {len(due)} calls of "
                            f"{owner.name}'s receiver opened while the server was there, e.g. button "
                            f"{missing[0][0]} key {missing[0][1]}")
    checks.report("the rush's calls show at both stations while the server is there", problems)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bin", default=os.path.join(sitekit.ROOT, "build", "bin"))
    parser.add_argument("--keep", action="store_true", help="keep the station folders")
    args = parser.parse_args()

    checks = Checks()
    cluster = sitekit.Cluster()
    folder = tempfile.mkdtemp(prefix="varnick-stations-")
    connection = cluster.new_schema(f"stations_{os.getpid()}")
    stations = sitekit.make_site(args.bin, connection, folder, 2)
    sims = []
    try:
        sims = [sitekit.Sim(args.bin, station.link) for station in stations]
        for station in stations:
            station.start()
        time.sleep(3)
        checks.report("both stations start on the site database",
                      [f"{s.name} ended at once (status {s.process.returncode}); see {s.folder}/varnick.log"
                       for s in stations if not s.running()])
        if all(s.running() for s in stations):
            presses_and_cancels(checks, connection, stations, sims)
            settings_between_stations(checks, connection, stations, sims)
            settings_apply_between_stations(checks, connection, stations, sims)
            for sim in sims:
                sim.stop()
            sims = []
            rush_with_server_restart(checks, cluster, connection, stations, args.bin, folder)
    finally:
        for sim in sims:
            sim.stop()
        for station in stations:
            station.stop()
    print(f"{checks.passed} passed, {checks.failed} failed")
    if checks.failed or args.keep:
        print(f"the stations' folders and logs: {folder}")
    else:
        shutil.rmtree(folder, ignore_errors=True)
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
