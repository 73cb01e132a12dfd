"""The console without a window, as a service runs it: no DISPLAY, no
WAYLAND_DISPLAY, no QT_QPA_PLATFORM. One run: start-up, the wire, a short
tracked pass, safe park, the log moved away and SIGHUP, then SIGTERM.

    /usr/bin/python3 tests/e2e_headless.py --build-dir build [-v]
"""
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_harness as h  # noqa: E402

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

PASS_S = 16
RISE_AZ = 100
MAX_ELEV = 50
RECORD_MS = 250
SAFE_S = 3
SPEED = 20
LIMITS = "LIMIT = 0, 5\nLIMIT = 180, 10\n"

# What a start with both files beside the program and /H and /T given logs,
# windowed or not, before anything else happens.
START_LINES = [
    "ROTATOR-CONTROL: start programu.",
    "MAIN: nacteni konfigurace uspesne.",
    "MAIN: nacteni WEB konfigurace uspesne.",
    "MAIN: nacteni LIMIT konfigurace uspesne.",
    "MAIN: init komunikace na zarizeni {link}.",
    "MAIN: inicializace komunikace uspesna.",
]


DISPLAY_LIBRARIES = ("libX11", "libxcb", "libwayland", "libQt6Gui", "libQt6Widgets", "libGLX", "libEGL")


class HeadlessRun(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.st = h.Station(h.BUILD_DIR, "zendro-headless-", headless=True)
        cls.st.run(cls.run_station)

    @classmethod
    def tearDownClass(cls):
        cls.st.remove_unless_kept()

    @classmethod
    def run_station(cls):
        st = cls.st
        web = cls.web = st.serve_reports()
        st.write("ElevationLimit.cfg", LIMITS)
        st.write("WebReport.cfg", 'URL = 1, 1, "http://127.0.0.1:%d/r?azm=#AZIMUTM#"\n' % web.port)
        link, cls.trace_path = st.path("rcu2"), st.path("trace.txt")
        cls.sim = st.start_sim("rcu2sim", link, cls.trace_path, "--speed", str(SPEED))
        socket_path = st.path("tracking.sock")
        cls.page_port, cls.rotator_port = h.free_port(), h.free_port()
        cls.console = st.start_console("--headless", "/P" + st.path("journal"), "/S" + socket_path,
                                       "/D" + link, "/T%d" % SAFE_S, "/H50", "/W%d" % cls.page_port,
                                       "/R%d" % cls.rotator_port)
        st.wait_until_up(cls.console, socket_path, cls.trace_path)
        cls.mapped = h.mapped_files(cls.console.proc.pid)
        cls.servers = cls.ask_servers()
        cls.start_log = h.log_lines(st.path("Zendro.log"))
        feed = st.start("trackfeed", [
            st.tool("trackfeed"), "--socket", socket_path, "--duration", str(PASS_S), "--step", "1",
            "--rise-az", str(RISE_AZ), "--max-elev", str(MAX_ELEV), "--rate", str(RECORD_MS)])
        feed.proc.wait(PASS_S + 20)
        cls.feed_end = time.monotonic()
        cls.parked = h.wait_for(lambda: [p for p in h.positions(h.read_trace(cls.trace_path))
                                         if p[0] > cls.feed_end and p[2] == h.PARK_ELEVATION], SAFE_S + 10)
        cls.rotate_log()
        cls.console_status = cls.console.stop(signal.SIGTERM)
        cls.socket_left = os.path.exists(socket_path)
        cls.old_log = h.log_lines(st.path("Zendro.log.1"))
        cls.new_log = h.log_lines(st.path("Zendro.log"))
        cls.trace = h.read_trace(cls.trace_path)

    @classmethod
    def ask_servers(cls):
        """The station page's status and the network rotator's position, as a
        client of each sees them."""
        with urllib.request.urlopen("http://127.0.0.1:%d/api/status" % cls.page_port, timeout=10) as r:
            page = (r.status, json.loads(r.read().decode("utf-8"))["mode"]["automatic"])
        with socket.create_connection(("127.0.0.1", cls.rotator_port), timeout=10) as c:
            f = c.makefile("rb")
            for _ in range(50):  # "RPRT -6" until the RCU2's first status block is in
                c.sendall(b"p\n")
                rotator = [f.readline()]
                if not rotator[0].startswith(b"RPRT"):
                    rotator.append(f.readline())
                    break
                time.sleep(0.1)
        return page, rotator

    @classmethod
    def rotate_log(cls):
        """logrotate with the example's entry (for this folder, this console):
        the log is moved, then the console gets SIGHUP."""
        st = cls.st
        with open(os.path.join(SOURCE_DIR, "examples", "zendro.logrotate")) as f:
            entry = f.read()
        entry = entry.replace("/var/lib/zendro/Zendro.log", st.path("Zendro.log"))
        entry = re.sub(r"(?m)^\s*su .*\n", "", entry)  # the service's user is not on this machine
        entry = re.sub(r"(?m)^(\s*)systemctl kill .*$", r"\1kill -HUP %d" % cls.console.proc.pid, entry)
        st.write("logrotate.conf", entry)
        cls.logrotate = subprocess.run(["logrotate", "-f", "-s", st.path("logrotate.state"), st.path("logrotate.conf")],
                                       capture_output=True, text=True)
        cls.reopened = h.wait_for(lambda: os.path.exists(st.path("Zendro.log")) and
                                  "MAIN: Zendro.log otevren znovu." in h.log_lines(st.path("Zendro.log")), 10)
        # A report or two lands in the new file while the console runs on.
        cls.web_after_hup = h.wait_for(lambda: any(
            line.startswith("WEB ") for line in h.log_lines(st.path("Zendro.log"))), 10)

    def test_no_display_library_is_loaded(self):
        loaded = [f for f in self.mapped if any(os.path.basename(f).startswith(d) for d in DISPLAY_LIBRARIES)]
        self.assertEqual([], loaded)
        self.assertFalse([f for f in self.mapped if f.endswith("zendro-window.so")], "no window module")

    def test_the_station_page_and_the_rotator_server_run_headless(self):
        page, rotator = self.servers
        self.assertEqual((200, True), page)
        self.assertTrue(all(re.fullmatch(rb"-?\d+\.\d+\n", line) for line in rotator), rotator)

    def test_start_up_lines_are_those_of_the_windowed_console(self):
        expected = [line.format(link=self.st.path("rcu2")) for line in START_LINES]
        self.assertEqual(expected, self.start_log[:len(START_LINES)])
        self.assertNotIn("MAIN: inicializace instance programu neuspesna.", self.start_log)

    def test_the_wire_carries_status_and_position_requests(self):
        status = [t for t, c, _ in self.trace if c == h.CMD_STATUS]
        self.assertGreater(len(status), 10)
        span = self.trace[-1][0] - self.trace[0][0]
        self.assertGreater(len(self.trace) / span, 15, "the 10 ms cycle keeps the line busy")

    def test_the_pass_is_tracked_above_the_limit(self):
        during = [p for p in h.positions(self.trace) if p[0] <= self.feed_end and p[2] != h.PARK_ELEVATION]
        self.assertGreater(len(during), 5)
        azimuths = [az for _, az, _ in during]
        self.assertLess(min(azimuths), (RISE_AZ + 40) * 10, "it follows the rise")
        self.assertGreater(max(azimuths), (RISE_AZ + 140) * 10, "and the set")
        for _, az, el in during:
            self.assertGreaterEqual(el, h.limit_at(h.read_limit(self.st.path("ElevationLimit.cfg")), az // 10) * 10)

    def test_silence_parks_the_antenna(self):
        self.assertTrue(self.parked, "a park request within the safe-mode timeout of the last record")
        first = self.parked[0][0] - self.feed_end
        self.assertLess(first, SAFE_S + 3)

    def test_sighup_moves_the_log_on_to_a_new_file(self):
        self.assertEqual((0, ""), (self.logrotate.returncode, self.logrotate.stderr))
        self.assertTrue(self.reopened)
        self.assertTrue(self.web_after_hup, "the console keeps logging after SIGHUP")
        self.assertEqual(START_LINES[0], self.old_log[0], "the moved file keeps the start")
        self.assertEqual("", self.old_log[-1], "and ends with a whole line")
        self.assertNotIn("ROTATOR-CONTROL: start programu.", self.new_log, "no new start")

    def test_sigterm_ends_it_in_order(self):
        self.assertEqual(0, self.console_status)
        self.assertEqual(["MAIN: ukonceni komunikace.", "MAIN: konec programu.", ""], self.new_log[-3:])
        self.assertFalse(self.socket_left)
        self.assertEqual([], self.st.sanitizer_reports())


class ServiceFile(unittest.TestCase):

    def test_the_example_unit_verifies(self):
        """systemd's own check of examples/zendro.service, run on this build's console."""
        with open(os.path.join(SOURCE_DIR, "examples", "zendro.service")) as f:
            unit = f.read()
        self.assertIn("ExecStart=/usr/bin/zendro /N ", unit)
        self.assertIn("\nType=notify\n", unit, "the console says when it is ready and pings the watchdog")
        self.assertRegex(unit, r"\nWatchdogSec=\d+s\n")
        folder = tempfile.mkdtemp(prefix="zendro-unit-")
        try:
            path = os.path.join(folder, "zendro.service")
            with open(path, "w") as f:
                f.write(unit.replace("/usr/bin/zendro", os.path.join(os.path.abspath(h.BUILD_DIR), "zendro")))
            r = subprocess.run(["systemd-analyze", "verify", path], capture_output=True, text=True)
            self.assertEqual((0, ""), (r.returncode, r.stderr.strip()))
        finally:
            shutil.rmtree(folder)


if __name__ == "__main__":
    h.main()
