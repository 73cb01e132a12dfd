"""Planned pointing end to end: the real console with /L, rcu2sim's small
rotator and trackfeed flying a real pass with --lead-in. METEOR-M2 3 rises at
azimuth 8 over the demo's station and crosses north low, 148 s after AOS: the
antenna must wait at the AOS point (at the limit, within the rotator's band)
when the satellite rises, and then make no more than the one full turn the
crossing needs, and be back on the satellite after it.

    /usr/bin/python3 tests/e2e_pointing.py --build-dir build [-v]

It runs in real time, about six minutes; every wait has its bound.
"""
import datetime
import math
import os
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_harness as h  # noqa: E402

TLE = os.path.join(h.SOURCE_DIR, "examples", "satellites.tle")
QTH = ("50.0755", "14.4378", "300")
SATELLITE = "METEOR-M2 3"
AOS_AFTER = 1797995500   # 2026-12-23 03:11:40 UTC: the pass rises at 03:15:19
LEAD_IN_S = 70           # the small rotator's slowest full slew (a whole turn at 6 deg/s) and its start
LIMIT_DEG = 3            # a flat elevation limit
BAND_DEG = 1.0           # the small rotator's stopping band
TENTHS = 0.2             # the target and the reading are tenths of a degree
AFTER_CROSSING_S = 100   # a turn of the whole range takes 60 s
LISTENING = r"ROTCTL: .* 127\.0\.0\.1:(\d+)\."


def reference(*args):
    out = subprocess.run(["/usr/bin/python3", os.path.join(h.SOURCE_DIR, "tests", "orbit_reference.py")] +
                         [str(a) for a in args], capture_output=True, text=True, timeout=120, check=True)
    return [line.split() for line in out.stdout.splitlines() if line.split()]


def arc(az1, el1, az2, el2):
    r = math.radians
    c = (math.sin(r(el1)) * math.sin(r(el2)) +
         math.cos(r(el1)) * math.cos(r(el2)) * math.cos(r(az1 - az2)))
    return math.degrees(math.acos(max(-1.0, min(1.0, c))))


class Rotctl:
    """A protocol client on the console's rotator port."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
        self.buf = b""

    def line(self):
        while b"\n" not in self.buf:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise AssertionError("the rotator server closed the connection")
            self.buf += chunk
        first, self.buf = self.buf.split(b"\n", 1)
        return first.decode()

    def send(self, text):
        self.sock.sendall(text.encode() + b"\n")

    def position(self):
        """The measured antenna, (azimuth, elevation) in degrees, or None before a status block."""
        self.send("p")
        first = self.line()
        if first.startswith("RPRT"):
            return None
        return float(first), float(self.line())

    def close(self):
        self.sock.close()


class PlannedPass(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        rows = [r for r in reference("passes", TLE, *QTH, AOS_AFTER, 1, 0) if r[0] == "57166"]
        cls.aos = float(next(r[2] for r in rows if r[1] == "0"))
        cls.los = float(next(r[2] for r in rows if r[1] == "2"))
        stamps = [cls.aos + s for s in range(0, int(cls.los - cls.aos))]
        looks = [r for r in reference("look", TLE, *QTH, *stamps) if r[0] == "57166"]
        cls.sky = [(float(r[1]), float(r[3]), float(r[4])) for r in looks]  # (unix, az, el)
        cls.aos_az = cls.sky[0][1]
        cls.crossing = next(t for (t, a, _), (_, b, _) in zip(cls.sky, cls.sky[1:]) if abs(a - b) > 180)
        cls.st = h.Station(h.BUILD_DIR, "zendro-pointing-", headless=True)
        cls.readings = []
        cls.st.run(cls.fly)

    @classmethod
    def tearDownClass(cls):
        cls.st.remove_unless_kept()

    @classmethod
    def fly(cls):
        st = cls.st
        st.write("ElevationLimit.cfg", "LIMIT = 0, %d\nLIMIT = 359, %d\n" % (LIMIT_DEG, LIMIT_DEG))
        trace = st.path("trace.txt")
        sock = st.path("track.sock")
        st.start_sim("rcu2sim", st.path("rcu2"), trace, "--rotator", "small")
        console = st.start_console("/N", "/L", "/D" + st.path("rcu2"), "/S" + sock, "/R0")
        st.wait_until_up(console, sock, trace)
        port = st.logged_port(LISTENING, 15)
        if not port:
            raise AssertionError("no rotator server: %r" % st.log_text())
        client = Rotctl(port)
        try:
            # A first move, as a client would make it, teaches the console the
            # rotator's speed and leaves the antenna far from the AOS point.
            if not h.wait_for(client.position, 15):
                raise AssertionError("no measured position")
            client.send("P 180 45")
            client.line()
            if not h.wait_for(lambda: arc(*client.position(), 180, 45) < 2.0, 90, step=0.25):
                raise AssertionError("the first move did not end: %r" % (client.position(),))
            at = math.floor(cls.aos) - LEAD_IN_S - 5
            start = time.monotonic()
            st.start("trackfeed", [st.tool("trackfeed"), "--socket", sock, "--tle", TLE, "--qth", ",".join(QTH),
                                   "--sat", SATELLITE, "--lead-in", str(LEAD_IN_S), "--at",
                                   datetime.datetime.utcfromtimestamp(at).strftime("%Y-%m-%d %H:%M:%S")])
            cls.to_mono = start - at  # unix time of the feed's clock to the monotonic clock
            end = cls.crossing + AFTER_CROSSING_S + cls.to_mono
            while time.monotonic() < end:
                cls.readings.append((time.monotonic() - cls.to_mono,) + client.position())
                time.sleep(0.25)
        finally:
            client.close()
            # The antenna as measured, for a run that fails and keeps its folder.
            with open(st.path("readings.txt"), "w") as f:
                f.writelines("%.2f %.1f %.1f\n" % r for r in cls.readings)
        cls.log = st.log_text()

    def error_at(self, reading):
        """The angle from a reading to the satellite (raised to the limit) at its time."""
        t, az, el = reading
        sat = min(self.sky, key=lambda s: abs(s[0] - t))
        return arc(az, el, sat[1], max(sat[2], LIMIT_DEG))

    def reading_at(self, unix):
        return min(self.readings, key=lambda r: abs(r[0] - unix))

    def test_the_antenna_waits_at_the_aos_point_at_the_limit(self):
        t, az, el = self.reading_at(self.aos)
        self.assertLess(abs(t - self.aos), 0.5)
        self.assertLess(abs(az - self.aos_az), BAND_DEG + TENTHS, (az, el, self.aos_az))
        self.assertLess(abs(el - LIMIT_DEG), BAND_DEG + TENTHS, (az, el))

    def test_the_crossing_costs_one_full_turn_and_no_more(self):
        after = [r for r in self.readings if r[0] >= self.aos]
        souths = sum(1 for a, b in zip(after, after[1:]) if (a[1] - 180) * (b[1] - 180) < 0)
        self.assertLessEqual(souths, 1, "the antenna went through the south more than once")
        travelled = sum(abs(b[1] - a[1]) for a, b in zip(after, after[1:]))
        self.assertLess(travelled, 360 + 60, "a whole turn and the pass's own way")
        self.assertLess(self.error_at(self.readings[-1]), 5.0, "back on the satellite")

    def test_the_speed_was_learned(self):
        self.assertNotIn("PLAN:", self.log)


if __name__ == "__main__":
    h.main()
