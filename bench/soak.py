#!/usr/bin/env python3
"""Soak check: a busy line against the real program, then every call accounted for.

Makes an installation of its own (the demo floor, in a temporary folder unless
--folder is given), starts varnick on it offscreen, lets the receiver simulator
play a scenario (default "rush": about 20 presses a second with their cancels,
paced at 9600 baud) for the chosen time, ends the program in order, and then
compares every press and cancel the simulator sent with the rows of
TB_CallRecord. It reports lost, doubled and wrong rows, the program's memory
and descriptors at the start and at the end, and the press-to-acknowledgement
times the simulator measured. Exit status 0 when nothing was lost, doubled or
wrong, memory grew less than the limit and no descriptor was left over.

    bench/soak.py --minutes 30
    bench/soak.py --minutes 2 --scenario faults --folder /tmp/soak

Needs a build (scripts/build.sh) and the sqlcipher shell (Debian package
sqlcipher) to read the database. Not part of the test run.
"""

import argparse
import collections
import configparser
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def fail(text):
    print(f"soak: {text}", file=sys.stderr)
    sys.exit(2)


def run(args, **kwargs):
    result = subprocess.run(args, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        fail(f"{' '.join(args)}: {result.stderr.strip() or result.stdout.strip()}")
    return result.stdout


def process_figures(pid):
    """Resident memory in kB and open descriptors of a running process."""
    rss = 0
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    descriptors = len(os.listdir(f"/proc/{pid}/fd"))
    return rss, descriptors


def database_key(folder):
    ini = configparser.ConfigParser(interpolation=None, inline_comment_prefixes=(";",))
    ini.optionxform = str
    ini.read(os.path.join(folder, "Varnick.ini"))
    key = ini.get("Database", "Password", fallback="")
    if len(key) >= 2 and key[0] == key[-1] == '"':
        key = key[1:-1]
    return key


def query(folder, sql):
    key = database_key(folder).replace("'", "''")
    script = f"PRAGMA key='{key}';\n.mode list\n.separator |\n{sql};\n"
    out = run(["sqlcipher", os.path.join(folder, "Varnick.db")], input=script)
    return [line.split("|") for line in out.splitlines() if line and line != "ok"]


def seconds(hms):
    h, m, s = (int(part) for part in hms.split(":"))
    return h * 3600 + m * 60 + s


def check_programs(bin_dir):
    if not shutil.which("sqlcipher"):
        fail("the sqlcipher shell is needed to read the database (apt-get install sqlcipher)")
    for program in ("varnick", "varnick-admin", "varnick-receiver-sim"):
        if not os.access(os.path.join(bin_dir, program), os.X_OK):
            fail(f"{bin_dir}/{program} is missing; build first (scripts/build.sh)")


def make_demo_installation(bin_dir, folder):
    """The demo floor in an empty folder, its COM1 on the link `folder`/receiver
    and the program beside it. Returns the highest record ID before the run,
    the link's path and the program's path."""
    os.makedirs(folder, exist_ok=True)
    if os.path.exists(os.path.join(folder, "Varnick.db")):
        fail(f"{folder} already holds an installation; give an empty folder")
    run([os.path.join(bin_dir, "varnick-admin"), "init", folder])
    run([os.path.join(bin_dir, "varnick-admin"), "seed-demo", folder, "--days", "1", "--calls-per-day", "10"])
    baseline = int(query(folder, "SELECT coalesce(max(ID), 0) FROM TB_CallRecord")[0][0])

    link = os.path.join(folder, "receiver")
    ini_path = os.path.join(folder, "Varnick.ini")
    with open(ini_path) as ini:
        text = ini.read()
    text = re.sub(r"^COM1=.*\n", "", text, flags=re.M)
    if "[SerialPorts]" not in text:
        text += "[SerialPorts]\n"
    text = text.replace("[SerialPorts]\n", f"[SerialPorts]\nCOM1={link}\n", 1)
    with open(ini_path, "w") as ini:
        ini.write(text)

    program = os.path.join(folder, "varnick")
    try:
        os.link(os.path.join(bin_dir, "varnick"), program)
    except OSError:
        shutil.copy2(os.path.join(bin_dir, "varnick"), program)
    return baseline, link, program


def expected_rows(log_path):
    """The rows the program must have written: every press, closed by the
    next cancel of its button (a cancel closes all of the button's calls)."""
    open_calls = collections.defaultdict(list)
    rows = collections.Counter()
    presses = cancels = 0
    ack_ms = []
    summary = ""
    with open(log_path) as log:
        for line in log:
            words = line.split()
            if len(words) < 2 or words[0].startswith("#"):
                continue
            if words[1] == "press":
                presses += 1
                open_calls[int(words[2])].append((int(words[3]), seconds(words[4])))
            elif words[1] == "cancel":
                cancels += 1
                addr, at = int(words[2]), seconds(words[3])
                for key, call_time in open_calls.pop(addr, []):
                    rows[(addr, key, call_time, at, 2)] += 1
            elif words[1] == "ack":
                ack_ms.append(int(words[-2]))
            elif words[1] == "done":
                summary = " ".join(words[2:])
    still_open = sum(len(calls) for calls in open_calls.values())
    return rows, presses, cancels, still_open, ack_ms, summary


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--minutes", type=float, default=30, help="time of pressing (default 30)")
    parser.add_argument("--scenario", default="rush", help="scenario name or file (default rush)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--folder", help="installation folder to make (default: a temporary one)")
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "bin"), help="where the programs are")
    parser.add_argument("--memory-limit-mb", type=float, default=5.0)
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    args = parser.parse_args()

    check_programs(args.bin)

    folder = args.folder or tempfile.mkdtemp(prefix="varnick-soak-")
    baseline, link, program = make_demo_installation(args.bin, folder)

    # The simulator first, so that the program opens its line at once; the
    # scenario's first press waits a few seconds for it.
    scenario_log = os.path.join(folder, "scenario.log")
    sim_log = open(os.path.join(folder, "receiver.log"), "w")
    sim = subprocess.Popen(
        [os.path.join(args.bin, "varnick-receiver-sim"), "--scenario", args.scenario, "--seed", str(args.seed),
         "--duration", str(int(args.minutes * 60)), "--baud", "9600", "--link", link,
         "--scenario-log", scenario_log],
        stdin=subprocess.DEVNULL, stdout=sim_log, stderr=subprocess.STDOUT)
    for _ in range(50):
        if os.path.islink(link):
            break
        time.sleep(0.1)
    else:
        fail(f"the simulator made no line; see {folder}/receiver.log")

    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    program_log = open(os.path.join(folder, "varnick.log"), "w")
    varnick = subprocess.Popen([program], env=env, stdout=program_log, stderr=subprocess.STDOUT)
    time.sleep(2.5)
    if varnick.poll() is not None:
        fail(f"varnick ended at once (status {varnick.returncode}); see {folder}/varnick.log")
    start_rss, start_fds = process_figures(varnick.pid)

    print(f"soak: {args.scenario} for {args.minutes:g} min, seed {args.seed}, in {folder}", flush=True)
    deadline = time.monotonic() + args.minutes * 60 + 120
    samples = []
    warm_rss = None
    started = time.monotonic()
    done = False
    while time.monotonic() < deadline and not done:
        time.sleep(5)
        if varnick.poll() is not None or sim.poll() is not None:
            break
        rss, fds = process_figures(varnick.pid)
        samples.append((time.monotonic() - started, rss, fds))
        if warm_rss is None and time.monotonic() - started >= 60:
            warm_rss = rss
        with open(scenario_log) as log:
            done = any(" done " in line for line in log)
    if varnick.poll() is not None:
        fail(f"varnick ended during the soak (status {varnick.returncode}); see {folder}/varnick.log")
    if not done:
        fail(f"the scenario did not finish; see {folder}/receiver.log")
    time.sleep(3)
    end_rss, end_fds = process_figures(varnick.pid)

    varnick.send_signal(signal.SIGTERM)
    try:
        varnick.wait(timeout=60)
    except subprocess.TimeoutExpired:
        varnick.kill()
        fail("varnick did not end within a minute of SIGTERM")
    sim.terminate()
    sim.wait(timeout=10)

    expected, presses, cancels, still_open, ack_ms, summary = expected_rows(scenario_log)
    actual = collections.Counter()
    for addr, key, call_time, proc_time, state in query(
            folder, f"SELECT Addr, SERType, CallTime, ProcTime, State FROM TB_CallRecord WHERE ID > {baseline}"):
        actual[(int(addr), int(key), int(call_time), int(proc_time), int(state))] += 1
    pending = os.path.exists(os.path.join(folder, "Pending.records"))

    missing = expected - actual
    extra = actual - expected
    doubled = sum(count for row, count in extra.items() if row in expected)
    wrong = sum(extra.values()) - doubled
    lost = sum(missing.values())

    peak_rss = max((rss for _, rss, _ in samples), default=end_rss)
    growth_mb = (end_rss - (warm_rss or start_rss)) / 1024
    print(f"presses {presses}, cancels {cancels}, calls left open {still_open}; simulator: {summary}")
    print(f"rows expected {sum(expected.values())}, written {sum(actual.values())}: "
          f"lost {lost}, doubled {doubled}, wrong {wrong}{' (Pending.records left)' if pending else ''}")
    if ack_ms:
        ack_ms.sort()
        print(f"press/cancel to acknowledgement: median {statistics.median(ack_ms):.0f} ms, "
              f"p99 {ack_ms[int(len(ack_ms) * 0.99)]} ms, longest {ack_ms[-1]} ms ({len(ack_ms)} acknowledged)")
    print(f"memory: {start_rss / 1024:.1f} MB at the start, {(warm_rss or start_rss) / 1024:.1f} MB after a minute, "
          f"{end_rss / 1024:.1f} MB at the end (peak {peak_rss / 1024:.1f} MB); growth {growth_mb:+.1f} MB")
    print(f"descriptors: {start_fds} at the start, {end_fds} at the end")
    for label, rows in (("lost", missing), ("unexpected", extra)):
        for row, count in list(rows.items())[:10]:
            print(f"  {label}: addr={row[0]} key={row[1]} call={row[2]} cancel={row[3]} state={row[4]} x{count}")

    ok = lost == 0 and doubled == 0 and wrong == 0 and growth_mb < args.memory_limit_mb and end_fds <= start_fds
    if not args.folder and not args.keep and ok:
        shutil.rmtree(folder, ignore_errors=True)
    print("soak: " + ("passed" if ok else f"FAILED (files in {folder})"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
