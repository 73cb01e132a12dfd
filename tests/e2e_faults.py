"""Faults a station in a mast box meets, each against the real headless console:
a file size limit while it writes the log and the journal, the wall clock
stepped by hours, the RCU2 silent, the tracking program restarted, and the web
server down for hours. Hours of wall time are compressed by stepping the
console's wall clock with libfaketime (its monotonic clock is left alone, as
NTP leaves it). The serial adapter unplugged and back is test_link_recovery.py.

    /usr/bin/python3 tests/e2e_faults.py --build-dir build [-v] [Faults.test_...]
"""
import datetime
import glob
import os
import re
import resource
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_harness as h  # noqa: E402

FIXED = (150, 40)
JOURNAL_SIZE = 708162
RECORD_MS = 250


def faketime_library():
    found = sorted(glob.glob("/usr/lib/*/faketime/libfaketime.so.1"))
    return found[0] if found else None


def web_times(log):
    """The console's wall times (hh:mm:ss) of the reports it logged."""
    return re.findall(r"^WEB (\d\d:\d\d:\d\d): ", log, re.M)


class Faults(h.StationTest):
    PREFIX = "zendro-fault-"

    def setUp(self):
        super().setUp()
        self.offset = 0

    # The station --------------------------------------------------------

    def start(self, reports=None, clock=False, safe_s=60, feed=True):
        """rcu2sim, the headless console (its wall clock steppable when `clock`)
        and trackfeed holding a fixed satellite; answers once requests flow."""
        st = self.st
        if reports:
            st.write("WebReport.cfg", reports)
        if clock:
            library = faketime_library()
            self.assertIsNotNone(library, "libfaketime is installed (Debian package faketime)")
            self.clock_file = st.path("faketime.txt")
            self.step_clock(0)
            st.env.update({"LD_PRELOAD": library, "FAKETIME_TIMESTAMP_FILE": self.clock_file,
                           "FAKETIME_NO_CACHE": "1", "FAKETIME_DONT_FAKE_MONOTONIC": "1"})
            # The sanitizers' runtime must come first; a preloaded library goes before it.
            st.env["ASAN_OPTIONS"] = (st.env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0").lstrip(":")
        self.link, self.trace_path = st.path("rcu2"), st.path("trace.txt")
        self.sim = st.start_sim("rcu2sim", self.link, self.trace_path, "--speed", "20")
        self.socket = st.path("tracking.sock")
        self.console = st.start_console("/N", "/P" + st.path("journal"), "/S" + self.socket, "/D" + self.link,
                                        "/T%d" % safe_s)
        for name in ("LD_PRELOAD", "FAKETIME_TIMESTAMP_FILE"):
            st.env.pop(name, None)  # the peers run on the true clock
        st.wait_until_up(self.console, self.socket, self.trace_path)
        if feed:
            self.feed = self.start_feed(FIXED)

    def start_feed(self, where, name="trackfeed"):
        return self.st.start_fixed_feed(self.socket, where, RECORD_MS, name)

    def step_clock(self, seconds):
        """Moves the console's wall clock by `seconds` (from where it is now)."""
        self.offset += seconds
        with open(self.clock_file + ".new", "w") as f:
            f.write("%+d\n" % self.offset)
        os.replace(self.clock_file + ".new", self.clock_file)

    def console_now(self):
        return datetime.datetime.fromtimestamp(time.time() + self.offset)

    def log(self):
        with open(self.st.path("Zendro.log"), "rb") as f:
            return f.read().decode("cp1250")

    def logged(self, text, timeout=15):
        return h.wait_for(lambda: text in self.log(), timeout)

    def requests_since(self, t, command=None):
        return [r for r in h.read_trace(self.trace_path) if r[0] >= t and (command is None or r[1] == command)]

    def assert_antenna_held(self, since, target=FIXED, what=""):
        """Status requests go out and the target is commanded after `since`."""
        def held():
            status = self.requests_since(since, h.CMD_STATUS)
            pos = [p for p in h.positions(self.requests_since(since)) if (p[1], p[2]) == (target[0] * 10, target[1] * 10)]
            return len(status) >= 3 and pos
        self.assertTrue(h.wait_for(held, 20), "the console keeps controlling the antenna " + what)

    def journal_rows(self, when):
        path = h.journal_day_path(self.st, when)
        self.assertEqual(JOURNAL_SIZE, os.path.getsize(path), path)
        return h.journal_records(path)

    def valued_minutes(self, when):
        """The minutes (hh:mm:00) of the day of `when` whose records hold station values."""
        return {r["CAS"] for r in self.journal_rows(when) if r["ZAD_ELEV"] is not None}

    # The faults ----------------------------------------------------------

    def test_file_size_limit_on_the_log_and_the_journal(self):
        filler = "x" * 300
        self.start(reports='URL = 1, 1, "http://127.0.0.1:9/r?%s#AZIMUTM#"\n' % filler, clock=True)
        pid = self.console.proc.pid
        self.step_clock(60)
        self.assertTrue(h.wait_for(lambda: os.path.exists(self.st.path("journal")) and
                                   glob.glob(self.st.path("journal", "*", "*.dbf")), 10), "the day file is made")
        limit = os.path.getsize(self.st.path("Zendro.log")) + 1500
        hard = resource.prlimit(pid, resource.RLIMIT_FSIZE)[1]
        resource.prlimit(pid, resource.RLIMIT_FSIZE, (limit, hard))
        limited = time.monotonic()
        for _ in range(2):  # two journal minutes beyond what the file may hold
            time.sleep(1.5)
            self.step_clock(60)
        log_path = self.st.path("Zendro.log")
        self.assertTrue(h.wait_for(lambda: os.path.getsize(log_path) > limit - 400, 20),
                        "the reports fill the log up to the limit")
        time.sleep(3)  # three more reports, which no longer fit and are lost
        self.assertTrue(self.console.running(), "SIGXFSZ does not end the console")
        self.assert_antenna_held(limited, what="while no file can grow")
        with open(self.st.path("Zendro.log"), "rb") as f:
            full = f.read()
        self.assertLessEqual(len(full), limit)
        self.assertGreater(len(full), limit - 400, "the log is filled up to the limit")
        self.assertTrue(full.endswith(b"\r\n"), "no part of a message")
        self.assertEqual(full.count(b"\n"), full.count(b"\r\n"))

        resource.prlimit(pid, resource.RLIMIT_FSIZE, (resource.RLIM_INFINITY, hard))
        self.step_clock(60)
        self.assertTrue(self.logged("JOURNAL: zapis obnoven, ztraceno "), "the journal resumes")
        log = self.log()
        self.assertRegex(log, r"\r\nLOG: \d+ zprav nezapsano \(chyba zapisu do souboru\)\.\r\n")
        lost = int(re.search(r"JOURNAL: zapis obnoven, ztraceno (\d+) minut", log).group(1))
        self.assertGreaterEqual(lost, 2)
        self.assertGreaterEqual(len(self.valued_minutes(self.console_now())), 2, "before and after the limit")
        self.assertEqual(0, self.console.stop())

    def test_wall_clock_stepped_by_hours(self):
        # The steps are whole hours, so the console's seconds are the wall clock's:
        # started well inside a minute, no step lands just before a change of
        # minute, where a loaded machine could log its report in the next one.
        h.wait_for_minute_window(35, 58)
        self.start(reports='URL = 60, 60, "http://127.0.0.1:%d/r?azm=#AZIMUTM#"\n' % self.st.serve_reports().port,
                   clock=True, safe_s=3)
        phases = []  # the console's time after each step
        for step in (0, 3 * 3600, -8 * 3600, 3600):
            self.step_clock(step)
            phases.append(self.console_now())
            h.wait_for(lambda: len(web_times(self.log())) > len(phases) - 1, 5)
            time.sleep(1.5)
        log = self.log()
        self.assertEqual(0, self.console.stop())
        times = web_times(log)
        minutes = [t[:5] for t in times]
        self.assertEqual(len(minutes), len(set(minutes)), "one report per slot, none twice: %s" % times)
        for n, when in enumerate(phases):
            self.assertIn(when.strftime("%H:%M"), minutes, "a report in the new slot at once")
            if n:  # the minute of the start is the journal's first, not written
                self.assertIn(when.strftime("%H:%M:00"), self.valued_minutes(when), "the journal follows to %s" % when)
        self.assertLessEqual(len(times), len(phases) + 2, "no reports made up for the hours skipped")
        trace = h.read_trace(self.trace_path)
        gaps = [b[0] - a[0] for a, b in zip(trace, trace[1:])]
        self.assertLess(max(gaps), 0.5, "the cycle never stalls: its ticks are monotonic")
        self.assertFalse([p for p in h.positions(trace) if p[2] == h.PARK_ELEVATION], "no park for a step")
        self.assertNotIn("TRACK:", log)

    def test_rcu2_silent_then_back(self):
        self.start()
        self.sim.proc.send_signal(signal.SIGSTOP)
        try:
            time.sleep(22)
            self.assertTrue(self.console.running())
        finally:
            self.sim.proc.send_signal(signal.SIGCONT)
        back = time.monotonic()
        self.assert_antenna_held(back, what="once the RCU2 answers again")
        self.assertTrue(self.logged("MAIN: RCU2 opet odpovida ("))
        log = self.log()
        self.assertEqual(1, log.count("MAIN: RCU2 neodpovida, restart komunikace."), "logged once, not per restart")
        restarts = int(re.search(r"opet odpovida \((\d+) restartu", log).group(1))
        self.assertGreaterEqual(restarts, 3)
        self.assertEqual(0, self.console.stop())

    def test_tracking_program_restarted(self):
        self.start(safe_s=3)
        self.assert_antenna_held(0, what="on the first feed")
        self.assertEqual(0, self.feed.stop())
        quick = time.monotonic()
        feed = self.start_feed((200, 30), "trackfeed-quick")
        self.assert_antenna_held(quick, (200, 30), "after a quick restart")
        self.assertNotIn("antena do SAFE", self.log(), "no park for the quick restart")
        self.assertEqual(0, feed.stop())
        self.assertTrue(self.logged("TRACK: 3 s bez zaznamu, antena do SAFE."), "a long silence parks")
        late = time.monotonic()
        feed = self.start_feed((250, 50), "trackfeed-late")
        self.assert_antenna_held(late, (250, 50), "after a restart past the safe-mode timeout")
        self.assertTrue(self.logged("TRACK: konec SAFE."))
        self.assertEqual(0, feed.stop())
        self.assertEqual(0, self.console.stop())

    def test_web_server_down_for_hours(self):
        port = h.free_port()
        self.start(reports='URL = 3600, 3600, "http://127.0.0.1:%d/r?azm=#AZIMUTM#"\n' % port, clock=True)
        pid = self.console.proc.pid
        self.assertTrue(h.wait_for(lambda: web_times(self.log()), 5))
        before = (len(os.listdir("/proc/%d/fd" % pid)), len(os.listdir("/proc/%d/task" % pid)))
        hours = 6
        for n in range(hours):
            self.step_clock(3600)
            self.assertTrue(h.wait_for(lambda: len(web_times(self.log())) >= n + 2, 5), "a try every hour")
        counts = lambda: (len(os.listdir("/proc/%d/fd" % pid)), len(os.listdir("/proc/%d/task" % pid)))
        h.wait_for(lambda: counts() == before, 5)  # a report in flight holds a descriptor for a moment
        self.assertEqual(before, counts(), "descriptors and threads while every report fails")
        server = self.st.serve_reports(port)
        self.step_clock(3600)
        self.assertTrue(h.wait_for(lambda: server.requests, 15), "the first report after the outage arrives")
        self.assertEqual(hours + 2, len(web_times(self.log())), "one report an hour, none made up")
        self.assert_antenna_held(0)
        self.assertEqual(0, self.console.stop())


if __name__ == "__main__":
    h.main()
