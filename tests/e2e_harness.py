"""Runs the whole station in a scratch folder for the end-to-end tests: the real
console, the RCU2 simulator and the tracking sender as child processes, and a
web server on 127.0.0.1 that records the report URLs.

Every child gets SIGKILL from the kernel if this process dies (PR_SET_PDEATHSIG),
so a test that is itself killed leaves nothing running; a test that ends
normally stops each child with SIGTERM first and waits for it.
"""
import argparse
import ctypes
import datetime
import http.server
import math
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

# The build whose zendro, rcu2sim and trackfeed run: --build-dir of main().
BUILD_DIR = "build"
PR_SET_PDEATHSIG = 1
SANITIZER_MARKS = (b"ERROR: AddressSanitizer", b"ERROR: LeakSanitizer",
                   b"runtime error:", b"SUMMARY: UndefinedBehaviorSanitizer")

# Status and position requests as the RCU2 receives them.
CMD_POSITION = 4
CMD_STATUS = 105
PARK_ELEVATION = 900


def _die_with_parent():
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def wait_for(condition, timeout, step=0.05):
    """Answers the first true value of condition() within timeout seconds, else None."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= end:
            return None
        time.sleep(step)


class Child:
    """One child process with its output in files of the scratch folder."""

    def __init__(self, name, argv, cwd, env=None, line_reader=None):
        self.name = name
        self.stderr_path = os.path.join(cwd, name + ".stderr")
        self.stdout_path = os.path.join(cwd, name + ".stdout")
        self.lines = []  # (monotonic time of arrival, line) when line_reader
        self._err = open(self.stderr_path, "wb")
        out = subprocess.PIPE if line_reader else open(self.stdout_path, "wb")
        self.proc = subprocess.Popen(argv, cwd=cwd, env=env, stdout=out, stderr=self._err,
                                     stdin=subprocess.DEVNULL, preexec_fn=_die_with_parent)
        self._reader = None
        if line_reader:
            self._reader = threading.Thread(target=self._read_lines, daemon=True)
            self._reader.start()
        else:
            out.close()

    def _read_lines(self):
        with open(self.stdout_path, "wb") as copy:
            for raw in self.proc.stdout:
                self.lines.append((time.monotonic(), raw.decode("utf-8", "replace").rstrip("\n")))
                copy.write(raw)

    def running(self):
        return self.proc.poll() is None

    def stop(self, sig=signal.SIGTERM, timeout=15.0):
        """Ends the child (sig, then SIGKILL after timeout s); answers its exit status."""
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self._reader:
            self._reader.join(5)
        self._err.close()
        return self.proc.returncode

    def stderr_bytes(self):
        with open(self.stderr_path, "rb") as f:
            return f.read()


class ReportServer:
    """An HTTP server on an ephemeral port of 127.0.0.1 that answers every GET
    with 200 (and `page` as HTML when given) and keeps (wall time, path) of
    each, and the User-Agent header each came with."""

    def __init__(self, port=0, page=None):
        self.requests = []
        self.agents = []
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                server.agents.append(self.headers.get("User-Agent"))
                server.requests.append((time.time(), self.path))
                body = page or b"ok\n"
                self.send_response(200)
                if page:
                    self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()
        self.thread.join(5)


class Station:
    """The scratch folder, the children started in it, and their stopping."""

    def __init__(self, build_dir, prefix, headless=False):
        """`headless`: the children get no display at all (no DISPLAY,
        WAYLAND_DISPLAY or QT_QPA_PLATFORM), for a console started with /N."""
        self.build_dir = os.path.abspath(build_dir)
        self.dir = tempfile.mkdtemp(prefix=prefix)
        self.children = []
        self.servers = []
        self.env = dict(os.environ)
        if headless:
            for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
                self.env.pop(name, None)
        else:
            self.env["QT_QPA_PLATFORM"] = "offscreen"
        # A service manager of the machine hears nothing from a test's console.
        for name in ("NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"):
            self.env.pop(name, None)
        # Nothing a child makes by default lands in the operator's runtime folder.
        self.env["XDG_RUNTIME_DIR"] = self.dir
        # The console reads only the configuration files beside it, never the
        # operator's (~/.config/zendro) or the machine's (/etc/zendro).
        self.env["XDG_CONFIG_HOME"] = self.env["ZENDRO_SYSTEM_CONFIG_DIR"] = self.path("no-config")
        # The reports go to our own server, never through a proxy of the machine.
        self.env["no_proxy"] = self.env["NO_PROXY"] = "127.0.0.1,localhost"

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def write(self, name, text):
        with open(self.path(name), "w", encoding="ascii", newline="\n") as f:
            f.write(text)

    def tool(self, name):
        return os.path.join(self.build_dir, name)

    def start(self, name, argv, line_reader=False, cwd=None):
        child = Child(name, argv, cwd or self.dir, self.env, line_reader)
        self.children.append(child)
        return child

    def start_sim(self, name, link, trace, *extra):
        """rcu2sim on a pseudo-terminal behind the symlink `link`; answers it once
        the link is there."""
        sim = self.start(name, [self.tool("rcu2sim"), "--link", link, "--trace", trace] + list(extra))

        def linked():
            with open(sim.stdout_path) as f:
                first = f.readline()
            try:
                return first.endswith("\n") and os.readlink(link) == first[:-1]
            except OSError:  # not made yet, or a stale one being replaced
                return False
        if not wait_for(linked, 10):
            raise AssertionError("%s made no link %s: %r" % (name, link, sim.stderr_bytes()))
        return sim

    def start_console(self, *options, name="zendro", folder=None):
        """The console (its window module beside it), copied into the scratch
        folder (or its subfolder `folder`) so that the configuration files beside
        it are the ones read; its working
        directory is that folder, where it writes Zendro.log."""
        where = self.path(folder) if folder else self.dir
        os.makedirs(where, exist_ok=True)
        shutil.copy2(self.tool("zendro"), os.path.join(where, "zendro"))
        # The window module goes where the program looks for it: beside it.
        module = os.path.join(where, "zendro-window.so")
        if not os.path.exists(module):
            os.symlink(self.tool("zendro-window.so"), module)
        return self.start(name, [os.path.join(where, "zendro")] + list(options), cwd=where)

    def wait_until_up(self, console, socket_path, trace_path, timeout=30):
        """Waits for the console's tracking socket and its first status request
        on the wire; raises AssertionError with the end of its stderr when they
        do not come within `timeout` seconds."""
        if not wait_for(lambda: os.path.exists(socket_path) and any(
                c == CMD_STATUS for _, c, _ in read_trace(trace_path)), timeout):
            raise AssertionError("the console did not come up: %r" % console.stderr_bytes()[-2000:])

    def log_text(self):
        """Zendro.log of the scratch folder, Windows-1250 decoded; "" before it is made."""
        try:
            with open(self.path("Zendro.log"), "rb") as f:
                return f.read().decode("cp1250")
        except OSError:
            return ""

    def logged_port(self, pattern, timeout):
        """The port that group 1 of `pattern` finds in Zendro.log within `timeout`
        seconds (a server's listening line), else None."""
        def found():
            m = re.search(pattern, self.log_text())
            return m and int(m.group(1))
        return wait_for(found, timeout)

    def serve_reports(self, port=0, page=None):
        server = ReportServer(port, page)
        self.servers.append(server)
        return server

    def run(self, body, before_stop=None):
        """Runs `body` (a test class's whole run of the station), names the scratch
        folder that is kept when it fails, and always stops the children, after
        `before_stop` when given (a browser to quit first)."""
        try:
            body()
        except BaseException:
            print("e2e: the run failed; its folder is kept:", self.dir, file=sys.stderr)
            raise
        finally:
            if before_stop:
                before_stop()
            self.stop_all()

    def stop_all(self):
        for child in reversed(self.children):
            child.stop()
        for server in self.servers:
            server.stop()
        self.servers = []

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def remove_unless_kept(self):
        """Removes the scratch folder, or names it when E2E_KEEP asks to keep it."""
        if os.environ.get("E2E_KEEP"):
            print("e2e: scratch folder kept:", self.dir, file=sys.stderr)
        else:
            self.remove()

    def sanitizer_reports(self):
        """Answers (child name, excerpt) for every sanitizer report in a child's stderr."""
        found = []
        for child in self.children:
            text = child.stderr_bytes()
            for mark in SANITIZER_MARKS:
                at = text.find(mark)
                if at >= 0:
                    found.append((child.name, text[max(0, at - 200):at + 1500].decode("utf-8", "replace")))
                    break
        return found


class BrowserStation(unittest.TestCase):
    """A test class whose whole run of the station (its run_station) happens
    once in setUpClass, in a scratch folder named by PREFIX, with the browser
    it opens into cls.browser quit before the children stop."""
    PREFIX = "zendro-"
    HEADLESS = False

    @classmethod
    def setUpClass(cls):
        cls.st = Station(BUILD_DIR, cls.PREFIX, headless=cls.HEADLESS)
        cls.browser = None
        cls.st.run(cls.run_station, before_stop=lambda: cls.browser and cls.browser.quit())

    @classmethod
    def tearDownClass(cls):
        cls.st.remove_unless_kept()


def free_port():
    """A loopback port that nothing listens on (taken and let go)."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def mapped_files(pid):
    """The files mapped into process `pid` (its shared libraries among them)."""
    with open("/proc/%d/maps" % pid) as f:
        return {line.split(None, 5)[5].strip() for line in f if len(line.split(None, 5)) == 6}


def log_lines(path):
    """Zendro.log as a list of lines without their CR LF (Windows-1250 decoded)."""
    with open(path, "rb") as f:
        return f.read().decode("cp1250").split("\r\n")


def read_trace(path):
    """The simulator's trace: [(monotonic s, command, data bytes)]."""
    requests = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 3:
                requests.append((float(parts[0]), int(parts[1]), bytes.fromhex(parts[2])))
    return requests


def positions(trace):
    """The position requests of a trace: [(time, azimuth, elevation)] in tenths."""
    out = []
    for t, command, data in trace:
        if command == CMD_POSITION:
            out.append((t, int.from_bytes(data[0:2], "big", signed=True),
                        int.from_bytes(data[2:4], "big", signed=True)))
    return out


def simulated_antenna(position_requests, start, end, speed, step=0.02):
    """rcu2sim's ideal rotator: both axes (tenths of a degree, from 0/0) driven
    at `speed` degrees per second toward the latest wanted position of
    `position_requests`: [(time, azimuth, elevation)]."""
    az = el = 0.0
    wanted = None
    i = 0
    out = []
    t = start
    rate = speed * 10 * step
    while t <= end:
        while i < len(position_requests) and position_requests[i][0] <= t:
            wanted = (min(max(position_requests[i][1], 0), 3600), min(max(position_requests[i][2], 0), 900))
            i += 1
        if wanted:
            az += max(-rate, min(rate, wanted[0] - az))
            el += max(-rate, min(rate, wanted[1] - el))
        out.append((t, az, el))
        t += step
    return out


def read_limit(path):
    """The points of an ElevationLimit.cfg that holds only LIMIT lines."""
    points = []
    with open(path) as f:
        for line in f:
            line = line.split(";")[0].strip()
            if line:
                az, el = line.split("=")[1].split(",")
                points.append((int(az), int(el)))
    return points


def limit_at(points, az):
    """L(az) in whole degrees, the interpolation of a mask that starts at azimuth 0,
    in integer arithmetic with the division truncating toward zero."""
    if len(points) < 2:
        return 0
    x0, y0 = points[0]
    x1, y1 = 360, points[0][1]
    for i, (pa, pe) in enumerate(points):
        if az < pa:
            x1, y1 = pa, pe
            break
        x0, y0 = pa, pe
    num = (az - x0) * (y1 - y0)
    den = x1 - x0
    q = abs(num) // den
    v = y0 + (q if num >= 0 else -q)
    return max(0, min(90, v))


def unit_vector(az_deg, el_deg):
    a, e = math.radians(az_deg), math.radians(el_deg)
    return (math.cos(e) * math.cos(a), math.cos(e) * math.sin(a), math.sin(e))


def angle_deg(u, v):
    c = sum(a * b for a, b in zip(u, v))
    return math.degrees(math.acos(max(-1.0, min(1.0, c))))


def journal_day_path(station, when):
    """The journal file of the day of `when` under the station's journal folder."""
    return station.path("journal", "%04d" % when.year,
                        "%04d_%02d_%02d.dbf" % (when.year, when.month, when.day))


def journal_records(path):
    """The records of a journal file (dbfread, numbers as written, texts strictly Windows-1250)."""
    import dbfread
    return list(dbfread.DBF(path, encoding="cp1250", char_decode_errors="strict"))


def journal_minute(station, when):
    """The journal records of the minute `when`, a local datetime, under the
    station's journal folder."""
    return [r for r in journal_records(journal_day_path(station, when))
            if r["DATUM"] == when.date() and r["CAS"] == when.strftime("%H:%M:00")]


def next_minute_change():
    """The wall time of the next change of minute, and its local datetime."""
    change = (int(time.time()) // 60 + 1) * 60
    return change, datetime.datetime.fromtimestamp(change)


def wait_for_minute_window(nearest, farthest):
    """Sleeps until the next change of minute lies between nearest and farthest
    seconds from now (0 < nearest < farthest <= 60)."""
    to_change = 60 - time.time() % 60
    if to_change > farthest:
        time.sleep(to_change - farthest)
    elif to_change < nearest:
        time.sleep(to_change + 60 - farthest)


def main():
    """Runs the tests of the calling script against the build of --build-dir."""
    global BUILD_DIR
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=BUILD_DIR)
    args, rest = parser.parse_known_args()
    BUILD_DIR = args.build_dir
    unittest.main(module="__main__", argv=[sys.argv[0]] + rest)
