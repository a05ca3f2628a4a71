"""A site of stations driven from Python: a site database on a PostgreSQL test
cluster (scripts/pg-cluster), station folders whose Varnick.ini names it, the
real varnick of each station offscreen with --trace-calls, and a receiver
simulator on each station's line. Used by tests/site/tst_stations.py and
bench/stations.py.

Every process a Station or Sim starts has a reader thread that keeps its
output lines with the wall time each arrived, so a check can wait for a line
and a benchmark can compare the times at which two programs saw one press.
"""

import collections
import os
import re
import shlex
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PG_BIN = "/usr/lib/postgresql/15/bin"
PG_CLUSTER = os.path.join(ROOT, "scripts", "pg-cluster")


class SiteError(Exception):
    pass


def run(args, **kwargs):
    result = subprocess.run(args, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        raise SiteError(f"{' '.join(args)}: {(result.stderr or result.stdout).strip()}")
    return result.stdout


class Cluster:
    """The test server: the one the VARNICK_TEST_PG variables name, or a
    cluster of its own (own=True) that stop() removes."""

    def __init__(self, own=False):
        self.own_dir = None
        if own:
            self.own_dir = tempfile.mkdtemp(prefix="varnick-pg.", dir="/tmp")
            run([PG_CLUSTER, "start", self.own_dir])
            with open(os.path.join(self.own_dir, "env")) as env:
                text = env.read()
            self.superuser = shlex.split(re.search(r"VARNICK_TEST_PG=(.*)", text).group(1))[0]
        else:
            self.superuser = os.environ.get("VARNICK_TEST_PG", "")
            if not self.superuser:
                raise SiteError("VARNICK_TEST_PG names no server: scripts/test.sh starts one "
                                "(scripts/pg-cluster start DIR, then source DIR/env)")
        found = re.search(r"host=(\S+)", self.superuser)
        self.folder = found.group(1).strip("'") if found else ""

    def new_schema(self, name):
        """A connection string to a new, empty schema."""
        self.query(self.superuser, f"CREATE SCHEMA {name}")
        return f"{self.superuser} options='-csearch_path={name}'"

    @staticmethod
    def query(connection, sql):
        out = run([os.path.join(PG_BIN, "psql"), "-X", "-q", "-tA", "-F", "|", "-v", "ON_ERROR_STOP=1",
                   "-d", connection, "-c", sql])
        return [line.split("|") for line in out.splitlines() if line]

    def restart(self, down_seconds):
        """The server goes away for down_seconds and comes back with its data."""
        run([PG_CLUSTER, "restart", self.folder, str(down_seconds)])

    def stop(self):
        if self.own_dir:
            subprocess.run([PG_CLUSTER, "stop", self.own_dir], capture_output=True)
            self.own_dir = None


class Lines:
    """A process's output lines as they come, each with its arrival time."""

    def __init__(self, stream, log_path):
        self.lines = []  # (wall seconds, text)
        self.cond = threading.Condition()
        self.thread = threading.Thread(target=self._read, args=(stream, log_path), daemon=True)
        self.thread.start()

    def _read(self, stream, log_path):
        with open(log_path, "w") as log:
            for raw in stream:
                now = time.time()
                text = raw.rstrip("\n")
                log.write(text + "\n")
                log.flush()
                with self.cond:
                    self.lines.append((now, text))
                    self.cond.notify_all()

    def count(self):
        with self.cond:
            return len(self.lines)

    def matching(self, pattern, since=0):
        regex = re.compile(pattern)
        with self.cond:
            return [(at, text) for at, text in self.lines[since:] if regex.search(text)]

    def wait_for(self, pattern, since=0, timeout=5.0, count=1):
        """The first `count` lines from index `since` on that match, waiting
        up to `timeout` seconds; fewer when they did not come."""
        regex = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                found = [(at, text) for at, text in self.lines[since:] if regex.search(text)]
                left = deadline - time.monotonic()
                if len(found) >= count or left <= 0:
                    return found[:count]
                self.cond.wait(left)


def stop_process(process, timeout=30):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    return process.returncode


class Sim:
    """varnick-receiver-sim on a station's link, taking commands on its
    standard input; its trace lines are kept."""

    def __init__(self, bin_dir, link, args=(), log_path=None):
        self.link = link
        self.process = subprocess.Popen(
            [os.path.join(bin_dir, "varnick-receiver-sim"), "--link", link, *args],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1)
        self.out = Lines(self.process.stdout, log_path or link + ".log")
        for _ in range(100):
            if os.path.islink(link):
                return
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        said = " ".join(text for _, text in self.out.matching("", 0))
        raise SiteError(f"the simulator made no line at {link}: {said}")

    def command(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def stop(self):
        try:
            self.process.stdin.close()
        except OSError:
            pass
        return stop_process(self.process, timeout=10)


class Station:
    """One station: a folder with its Varnick.ini and the program beside it."""

    def __init__(self, bin_dir, folder, connection, name):
        self.bin_dir = bin_dir
        self.folder = folder
        self.name = name
        self.link = os.path.join(folder, "receiver")
        self.process = None
        self.err = None
        self.control_path = os.path.join(folder, "control")
        self._control = None
        os.makedirs(folder, exist_ok=True)
        ini = os.path.join(folder, "Varnick.ini")
        with open(os.open(ini, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as out:
            out.write("[Database]\nEngine=postgresql\n"
                      f"Connection=\"{connection}\"\n[Users]\nDefaultPassword=870870\n"
                      f"[Device]\nCodepage=CP1252\n[SerialPorts]\nCOM1={self.link}\n"
                      f"[Station]\nName={name}\n")
        program = os.path.join(folder, "varnick")
        try:
            os.link(os.path.join(bin_dir, "varnick"), program)
        except OSError:
            shutil.copy2(os.path.join(bin_dir, "varnick"), program)

    def start(self, *extra):
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        self.process = subprocess.Popen(
            [os.path.join(self.folder, "varnick"), "--trace-calls", "--control", self.control_path, *extra],
            cwd=self.folder, env=env,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, bufsize=1)
        self.err = Lines(self.process.stderr, os.path.join(self.folder, "varnick.log"))

    def running(self):
        return self.process is not None and self.process.poll() is None

    def calls(self, what, addr=None, key=None, since=0):
        """The trace lines of calls opened or closed (what), as dicts."""
        pattern = rf"^call {what} (\d+) addr=(\d+) key=(\d+) time=(\S+)(?: state=(\d+))? name="
        found = []
        for arrived, text in self.err.matching(pattern, since):
            m = re.match(pattern, text)
            call = {"ms": int(m.group(1)), "addr": int(m.group(2)), "key": int(m.group(3)),
                    "time": m.group(4), "state": int(m.group(5) or 0), "arrived": arrived}
            if (addr is None or call["addr"] == addr) and (key is None or call["key"] == key):
                found.append(call)
        return found

    def operate(self, line, timeout=10.0):
        """One operator command (see varnick --control); its answer without
        "ok", or SiteError with the error. Commands that need a window shown
        first are tried again until it is, for `timeout` seconds."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                if self._control is None:
                    self._control = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                    self._control.settimeout(timeout)
                    self._control.connect(self.control_path)
                    self._answers = self._control.makefile("r", encoding="utf-8")
                self._control.sendall((line + "\n").encode())
                answer = self._answers.readline().rstrip("\n")
            except OSError as error:
                self._control = None
                answer = f"error {error}"
            if answer == "ok" or answer.startswith("ok "):
                return re.sub(r"\\(.)", lambda m: "\n" if m.group(1) == "n" else m.group(1), answer[3:])
            if time.monotonic() >= deadline:
                raise SiteError(f"{self.name}: {line}: {answer}")
            time.sleep(0.1)

    def stop(self):
        if self._control is not None:
            self._control.close()
            self._control = None
        return stop_process(self.process) if self.process else None


def make_site(bin_dir, connection, folder, count, thresholds="3600,7200,10800"):
    """A site database with the demo floor (no history to speak of) and
    `count` stations in folder/station-<n>. Long warning thresholds keep every
    call open until it is cancelled."""
    run([os.path.join(bin_dir, "varnick-admin"), "init", "--postgresql", connection])
    stations = [Station(bin_dir, os.path.join(folder, f"station-{n}"), connection, f"Station {n}")
                for n in range(1, count + 1)]
    run([os.path.join(bin_dir, "varnick-admin"), "seed-demo", stations[0].folder, "--days", "1",
         "--calls-per-day", "1", "--thresholds", thresholds])
    for station in stations[1:]:
        shutil.copytree(os.path.join(stations[0].folder, "Layer"), os.path.join(station.folder, "Layer"),
                        dirs_exist_ok=True)
    return stations


def hms_seconds(hms):
    h, m, s = (int(part) for part in hms.split(":"))
    return h * 3600 + m * 60 + s


def scenario_presses(log_path):
    """From a scenario log: every press as (addr, key, call seconds) with how
    often it was pressed, and the cancel time (seconds) that closed each."""
    presses = collections.Counter()
    # A button pressed, cancelled and pressed again within a second gives
    # two presses of the same call time: each with its cancel.
    closed_at = collections.defaultdict(list)
    open_calls = collections.defaultdict(list)
    with open(log_path) as log:
        for line in log:
            words = line.split()
            if len(words) < 4 or words[0].startswith("#"):
                continue
            if words[1] == "press":
                call = (int(words[2]), int(words[3]), hms_seconds(words[4]))
                presses[call] += 1
                open_calls[call[0]].append(call)
            elif words[1] == "cancel":
                for call in open_calls.pop(int(words[2]), []):
                    closed_at[call].append(hms_seconds(words[3]))
    return presses, closed_at


def account(connection, where, logs):
    """Every press of the scenario logs against the rows of TB_CallRecord
    that `where` picks, matched on button, key and call time. Returns the
    presses and rows counted, what was lost, what is there more often than
    pressed, and the rows closed otherwise than by their cancel."""
    expected = collections.Counter()
    closed_at = collections.defaultdict(list)
    for log in logs:
        presses, cancels = scenario_presses(log)
        expected += presses
        for call, times in cancels.items():
            closed_at[call] += times
    rows = Cluster.query(connection,
                         f"SELECT Addr, SERType, CallTime, ProcTime, State FROM TB_CallRecord WHERE {where}")
    actual = collections.Counter()
    wrong = []
    for addr, key, call_time, proc_time, state in rows:
        call = (int(addr), int(key), int(call_time))
        actual[call] += 1
        if state != "2":
            wrong.append(f"button {addr} key {key} at {call_time} s closed with state {state}, not cancelled")
        elif call in closed_at and all(abs(int(proc_time) - t) > 1 for t in closed_at[call]):
            wrong.append(f"button {addr} key {key} at {call_time} s: cancelled at {proc_time} s, "
                         f"{' or '.join(str(t) for t in closed_at[call])} s in the log")
    return {"expected": expected, "actual": actual, "lost": expected - actual, "doubled": actual - expected,
            "wrong": wrong}
