"""The whole station in one run: the console against the RCU2 simulator, the
tracking sender flying one short pass, a web server taking the reports, and the
journal and the log read back afterwards.

    /usr/bin/python3 tests/e2e_station.py --build-dir build-e2e [-v]

The run is timed so that a minute change falls inside the pass: the journal's
minute record is then written while a satellite is tracked.
"""
import datetime
import math
import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_harness as h  # noqa: E402


PASS_S = 40            # the pass, rise to set
RISE_AZ = 100          # it sets at 280: the rotator never crosses north
MAX_ELEV = 60
RECORD_MS = 250
SAFE_S = 3             # /T
HYSTERESIS = 50        # /H, tenths of a degree
SPEED = 10             # rcu2sim --speed, degrees per second
SAT_NAME = "E2E SAT-1"
# Where in the pass the minute should change: late enough that the antenna is
# up and following, early enough that the record is not yet aged out.
MINUTE_WINDOW = (10, PASS_S - 8)

LIMITS = "LIMIT = 0, 5\nLIMIT = 90, 15\nLIMIT = 180, 5\nLIMIT = 270, 10\n"


class Pass:
    """The great circle that trackfeed flies: through the rise point on the
    horizon and the culmination halfway, phase 0 at rise and 1 at set."""

    def __init__(self, rise_az, max_elev):
        ra, ca, ce = math.radians(rise_az), math.radians(rise_az + 90), math.radians(max_elev)
        self.r = (math.cos(ra), math.sin(ra), 0.0)
        self.c = (math.cos(ce) * math.cos(ca), math.cos(ce) * math.sin(ca), math.sin(ce))
        self.n = (self.r[1] * self.c[2] - self.r[2] * self.c[1],
                  self.r[2] * self.c[0] - self.r[0] * self.c[2],
                  self.r[0] * self.c[1] - self.r[1] * self.c[0])

    def phase(self, v):
        x = sum(a * b for a, b in zip(v, self.r))
        y = sum(a * b for a, b in zip(v, self.c))
        return math.atan2(y, x) / math.pi

    def off_track_deg(self, v):
        s = sum(a * b for a, b in zip(v, self.n))
        return abs(math.degrees(math.asin(max(-1.0, min(1.0, s)))))


class StationRun(unittest.TestCase):
    """One run of the station; each test checks one part of its outcome."""

    @classmethod
    def setUpClass(cls):
        cls.st = h.Station(h.BUILD_DIR, "zendro-e2e-")
        cls.st.run(cls.run_station)
        cls.collect()

    @classmethod
    def tearDownClass(cls):
        cls.st.remove_unless_kept()

    @classmethod
    def run_station(cls):
        st = cls.st
        web = cls.web = st.serve_reports()
        st.write("ElevationLimit.cfg", LIMITS)
        st.write("WebReport.cfg",
                 'URL = 1, 1, "http://127.0.0.1:%d/report?t=#TEPLOTA#&sat=#SATNAME#'
                 '&azm=#AZIMUTM#&elm=#ELEVACEM#"\n' % web.port)
        cls.link, cls.trace_path = st.path("rcu2"), st.path("trace.txt")
        cls.sim = st.start_sim("rcu2sim", cls.link, cls.trace_path, "--speed", str(SPEED))
        socket_path = st.path("tracking.sock")
        cls.console = st.start_console("/P" + st.path("journal"), "/S" + socket_path,
                                       "/D" + cls.link, "/T%d" % SAFE_S, "/H%d" % HYSTERESIS)
        st.wait_until_up(cls.console, socket_path, cls.trace_path)
        cls.socket_mode = os.stat(socket_path).st_mode & 0o777
        h.wait_for_minute_window(*MINUTE_WINDOW)
        cls.feed = st.start("trackfeed", [
            st.tool("trackfeed"), "--socket", socket_path, "--duration", str(PASS_S), "--step", "1",
            "--rise-az", str(RISE_AZ), "--max-elev", str(MAX_ELEV), "--rate", str(RECORD_MS),
            "--name", SAT_NAME, "--verbose"], line_reader=True)
        cls.feed.proc.wait(PASS_S + 20)
        time.sleep(SAFE_S + 3)
        cls.console_status = cls.console.stop()
        cls.sim_status = cls.sim.stop()
        cls.feed_status = cls.feed.stop()
        cls.socket_left = os.path.exists(socket_path)

    @classmethod
    def collect(cls):
        st = cls.st
        cls.trace = h.read_trace(cls.trace_path)
        cls.positions = h.positions(cls.trace)
        cls.records = []  # (arrival time, azimuth, elevation)
        for t, line in cls.feed.lines:
            m = re.match(r".* az (\S+) el (\S+) dist", line)
            if m:
                cls.records.append((t, float(m.group(1)), float(m.group(2))))
        cls.limit = h.read_limit(st.path("ElevationLimit.cfg"))
        cls.reports = list(cls.web.requests)
        cls.agents = list(cls.web.agents)
        with open(st.path("Zendro.log"), "rb") as f:
            cls.log = f.read()
        # The wall clock of a monotonic time, for the journal's minute.
        cls.wall_offset = time.time() - time.monotonic()

    def pass_span(self):
        self.assertGreater(len(self.records), PASS_S * 1000 // RECORD_MS - 5, "trackfeed flew the pass")
        return self.records[0][0], self.records[-1][0]

    def satellite_at(self, t):
        last = None
        for rec in self.records:
            if rec[0] > t:
                break
            last = rec
        return last

    def test_processes_end_cleanly(self):
        self.assertEqual(0, self.console_status, "zendro ends with 0 on SIGTERM")
        self.assertEqual(0, self.sim_status)
        self.assertEqual(0, self.feed_status)

    def test_tracking_socket_is_private_and_goes_with_the_console(self):
        self.assertEqual(0o600, self.socket_mode)
        self.assertFalse(self.socket_left)

    def test_no_sanitizer_report(self):
        self.assertEqual([], self.st.sanitizer_reports())

    def test_log_starts_and_ends_as_the_station_expects(self):
        log = self.log
        self.assertTrue(log.startswith(b"ROTATOR-CONTROL: start programu.\r\n"), log[:80])
        self.assertTrue(log.endswith(b"MAIN: ukonceni komunikace.\r\nMAIN: konec programu.\r\n"), log[-120:])
        self.assertEqual(log.count(b"\n"), log.count(b"\r\n"), "every line ends in CR LF")
        log.decode("cp1250")
        for line in (b"MAIN: nacteni WEB konfigurace uspesne.", b"MAIN: nacteni LIMIT konfigurace uspesne.",
                     b"MAIN: inicializace komunikace uspesna."):
            self.assertIn(line + b"\r\n", log, "the files beside the copied console were read")

    def test_no_position_request_below_the_elevation_limit(self):
        self.assertGreater(len(self.positions), 50)
        for t, az, el in self.positions:
            floor = h.limit_at(self.limit, az // 10) * 10
            self.assertGreaterEqual(el, floor, "request at %.3f: az %d el %d" % (t, az, el))

    def test_antenna_moves_ahead_of_the_satellite_along_its_track(self):
        first, last = self.pass_span()
        geometry = Pass(RISE_AZ, MAX_ELEV)
        moves = []
        previous = None
        for t, az, el in self.positions:
            # A request written before the first record still reaches the
            # RCU2 after it: a park request, if the console waited long.
            if not first + 0.5 < t <= last + 0.5 or (az, el) == previous:
                continue
            previous = (az, el)
            if el <= h.limit_at(self.limit, az // 10) * 10:
                continue  # held at the limit, not on the track
            sat = self.satellite_at(t)
            target = h.unit_vector(az / 10.0, el / 10.0)
            where = h.unit_vector(sat[1], sat[2])
            msg = "new target az %d el %d at %.3f, satellite az %.2f el %.2f" % (az, el, t, sat[1], sat[2])
            self.assertLess(geometry.off_track_deg(target), 1.0, msg + ": on the track")
            # The farthest point of the track within the hysteresis of the
            # satellite; a record more or less moves the satellite ~1 degree.
            ahead = (geometry.phase(target) - geometry.phase(where)) * 180.0
            self.assertGreaterEqual(ahead, HYSTERESIS / 20.0, msg + ": ahead")
            self.assertLessEqual(h.angle_deg(target, where), HYSTERESIS / 10.0 + 1.0,
                                 msg + ": within the hysteresis")
            moves.append(geometry.phase(target))
        self.assertGreaterEqual(len(moves), 4, "the antenna jumped ahead several times in the pass")
        self.assertLessEqual(len(moves), 180 // (HYSTERESIS // 10), "it jumps, it does not creep")
        self.assertEqual(sorted(moves), moves, "each jump goes further along the track")

    def test_safe_mode_parks_the_antenna_after_the_timeout(self):
        first, last = self.pass_span()
        during = [p for p in self.positions if first + 0.5 < p[0] <= last]
        self.assertFalse([p for p in during if p[2] == h.PARK_ELEVATION], "no parking while records come")
        parks = [p for p in self.positions if p[0] > last and p[2] == h.PARK_ELEVATION]
        self.assertTrue(parks, "park requests after the records stopped")
        delay = parks[0][0] - last
        self.assertGreater(delay, SAFE_S - 0.05)
        self.assertLess(delay, SAFE_S + 1.5)
        self.assertGreaterEqual(len([p for p in parks if p[0] < parks[0][0] + 2.0]), 5,
                                "the park request is repeated")
        auto_az = int(self.records[-1][1] * 10 + 0.5) % 3600
        for p in parks:
            self.assertLessEqual(abs(p[1] - auto_az), 1, "parked at the last automatic azimuth")

    def journal_minute(self):
        """The local time of the minute that began during the pass, and its record."""
        first, last = self.pass_span()
        change = math.ceil((first + self.wall_offset) / 60.0) * 60
        self.assertLess(change, last + self.wall_offset - 2, "a minute changed inside the pass")
        when = datetime.datetime.fromtimestamp(change)
        slot = h.journal_minute(self.st, when)
        self.assertEqual(1, len(slot), "one record for %s" % when)
        return change - self.wall_offset, when, slot[0]

    def test_journal_minute_record_holds_the_simulated_station(self):
        t, when, record = self.journal_minute()
        # Numbers are read as written: tenths of a degree, without a point.
        self.assertEqual(SAT_NAME, record["SATNAME"])
        self.assertIsNotNone(record["TEPLOTA"], "the temperature came with a status block")
        # The status the record holds was measured at most about a status
        # period before the minute, by an antenna that moved as commanded.
        model = h.simulated_antenna(self.positions, self.positions[0][0] - 1, t + 0.2, SPEED)
        near = [abs(az - record["AZIM"]) + abs(el - record["ELEV"])
                for mt, az, el in model if t - 1.5 <= mt <= t + 0.2]
        self.assertLessEqual(min(near), 15, "AZIM %s ELEV %s near the simulated antenna"
                             % (record["AZIM"], record["ELEV"]))
        self.assertGreater(record["ELEV"], 50, "the antenna is up, following the pass")

    def test_web_report_carries_the_simulated_temperature(self):
        t, when, record = self.journal_minute()
        # The report of the minute's first second leaves a tick after the
        # record is written, normally still in that second.
        minute = when.strftime("%H:%M:").encode()
        logged = re.findall(rb'WEB ' + minute + rb'\d\d: "([^"]*)"', self.log)
        self.assertTrue(logged, "reports in the minute %s" % when)
        url = logged[0].decode("cp1250")
        query = dict(kv.split("=", 1) for kv in url.split("?", 1)[1].split("&"))
        self.assertEqual("%.1f" % (record["TEPLOTA"] / 10.0), query["t"])
        self.assertEqual("%.1f" % (record["AZIM"] / 10.0), query["azm"])
        self.assertEqual(SAT_NAME.replace(" ", "%20"), query["sat"])
        paths = [p for _, p in self.reports]
        self.assertIn(url[url.index("/report"):], paths, "the report reached the server")
        self.assertGreater(len(paths), PASS_S // 2, "a report every second")
        self.assertEqual({"Velkor ground station"}, set(self.agents), "every report names the console")



if __name__ == "__main__":
    h.main()
