#!/usr/bin/env python3
"""Power-cut check: the program killed outright again and again under a busy line, and no acknowledged call lost.

Makes an installation of its own (the demo floor, in a temporary folder unless
--folder is given) and lets the receiver simulator play a scenario (default
"rush") on its line for the whole run. The program is started offscreen and
killed with SIGKILL at --kills random moments (each after 1 to 8 seconds of
running), and started again each time. At the end it is started once more,
ended in order, and `varnick-admin open-calls` lists what its next start
brings back. Then every press the simulator saw acknowledged must be either
an open call or a row of TB_CallRecord with its original call time, none
twice, and every press whose cancel was acknowledged must be closed.

    bench/powercut.py
    bench/powercut.py --kills 20 --seed 3 --folder /tmp/powercut

Needs a build (scripts/build.sh) and the sqlcipher shell (Debian package
sqlcipher). Not part of the test run.
"""

import argparse
import collections
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from soak import ROOT, check_programs, fail, make_demo_installation, query, run, seconds  # noqa: E402


def read_log(path):
    """Presses sent and acknowledged by (addr, key, time), and for each
    acknowledged press whether an acknowledged cancel of its button followed."""
    sent = collections.Counter()
    acked = collections.Counter()
    acked_then_cancelled = collections.Counter()
    open_acked = collections.defaultdict(list)
    ack_ms = []
    with open(path) as log:
        for line in log:
            words = line.split()
            if len(words) < 3 or words[0].startswith("#"):
                continue
            if words[1] == "press":
                sent[(int(words[2]), int(words[3]), seconds(words[4]))] += 1
            elif words[1] == "ack" and words[2] == "press":
                call = (int(words[3]), int(words[4]), seconds(words[5]))
                acked[call] += 1
                open_acked[call[0]].append(call)
                ack_ms.append(int(words[-2]))
            elif words[1] == "ack" and words[2] == "cancel":
                for call in open_acked.pop(int(words[3]), []):
                    acked_then_cancelled[call] += 1
                ack_ms.append(int(words[-2]))
    return sent, acked, acked_then_cancelled, ack_ms


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--kills", type=int, default=50)
    parser.add_argument("--scenario", default="rush", help="scenario name or file (default rush)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--folder", help="installation folder to make (default: a temporary one)")
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "bin"), help="where the programs are")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    args = parser.parse_args()

    check_programs(args.bin)
    rng = random.Random(args.seed)
    folder = args.folder or tempfile.mkdtemp(prefix="varnick-powercut-")
    baseline, link, program = make_demo_installation(args.bin, folder)
    admin = os.path.join(args.bin, "varnick-admin")

    uptimes = [rng.uniform(1.0, 8.0) for _ in range(args.kills)]
    duration = int(sum(uptimes) + args.kills * 1.5 + 30)
    scenario_log = os.path.join(folder, "scenario.log")
    sim_log = open(os.path.join(folder, "receiver.log"), "w")
    sim = subprocess.Popen(
        [os.path.join(args.bin, "varnick-receiver-sim"), "--scenario", args.scenario, "--seed", str(args.seed),
         "--duration", str(duration), "--baud", "9600", "--link", link, "--scenario-log", scenario_log],
        stdin=subprocess.DEVNULL, stdout=sim_log, stderr=subprocess.STDOUT)
    for _ in range(50):
        if os.path.islink(link):
            break
        time.sleep(0.1)
    else:
        fail(f"the simulator made no line; see {folder}/receiver.log")

    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    program_log = open(os.path.join(folder, "varnick.log"), "w")
    print(f"powercut: {args.kills} kills during {args.scenario} (seed {args.seed}), in {folder}", flush=True)
    for n, uptime in enumerate(uptimes, 1):
        varnick = subprocess.Popen([program], env=env, stdout=program_log, stderr=subprocess.STDOUT)
        time.sleep(uptime)
        if varnick.poll() is not None:
            fail(f"varnick ended by itself before kill {n} (status {varnick.returncode}); see {folder}/varnick.log")
        varnick.send_signal(signal.SIGKILL)
        varnick.wait()
        if n % 10 == 0:
            print(f"  {n} kills", flush=True)
        time.sleep(rng.uniform(0.0, 1.0))  # the line goes on while the program is down

    # The scenario ends; the program comes back once more and ends in order.
    while sim.poll() is None:
        with open(scenario_log) as log:
            if any(" done " in line for line in log):
                break
        time.sleep(1)
    varnick = subprocess.Popen([program], env=env, stdout=program_log, stderr=subprocess.STDOUT)
    time.sleep(5)
    varnick.send_signal(signal.SIGTERM)
    try:
        varnick.wait(timeout=60)
    except subprocess.TimeoutExpired:
        varnick.kill()
        fail("varnick did not end within a minute of SIGTERM")
    sim.terminate()
    sim.wait(timeout=10)

    open_calls = collections.Counter()
    for line in run([admin, "open-calls", folder]).splitlines():
        addr, key, hms, _state = line.split()
        open_calls[(int(addr), int(key), seconds(hms))] += 1
    recorded = collections.Counter()
    for addr, key, call_time in query(
            folder, f"SELECT Addr, SERType, CallTime FROM TB_CallRecord WHERE ID > {baseline}"):
        recorded[(int(addr), int(key), int(call_time))] += 1

    sent, acked, cancelled, ack_ms = read_log(scenario_log)
    found = open_calls + recorded
    lost = sum(max(0, acked[call] - found[call]) for call in acked)
    doubled = sum(max(0, found[call] - sent[call]) for call in found)
    unknown = sum(count for call, count in found.items() if call not in sent)
    still_open = sum(min(open_calls[call], cancelled[call]) for call in cancelled)
    print(f"presses sent {sum(sent.values())}, acknowledged {sum(acked.values())}; "
          f"open {sum(open_calls.values())}, recorded {sum(recorded.values())}")
    print(f"acknowledged presses lost {lost}, doubled {doubled}, never pressed {unknown}, "
          f"cancelled but still open {still_open}")
    if ack_ms:
        ack_ms.sort()
        print(f"press/cancel to acknowledgement: median {statistics.median(ack_ms):.0f} ms, "
              f"p99 {ack_ms[int(len(ack_ms) * 0.99)]} ms, longest {ack_ms[-1]} ms ({len(ack_ms)} acknowledged)")
    for call in [c for c in acked if acked[c] > found[c]][:10]:
        print(f"  lost: addr={call[0]} key={call[1]} time={call[2]}")
    for call in [c for c in found if found[c] > sent[c]][:10]:
        print(f"  doubled: addr={call[0]} key={call[1]} time={call[2]} x{found[call]}")

    ok = lost == 0 and doubled == 0 and unknown == 0 and still_open == 0
    if not args.folder and not args.keep and ok:
        shutil.rmtree(folder, ignore_errors=True)
    print("powercut: " + ("passed" if ok else f"FAILED (files in {folder})"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
