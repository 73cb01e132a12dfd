"""The console outlives its RCU2's serial device (a USB adapter unplugged and
back under the same name): the simulator behind one symlink is ended and
started again while the headless console runs, and the console's link watchdog
brings the station back onto the new line.

    /usr/bin/python3 tests/test_link_recovery.py --build-dir build-e2e [-v]
"""
import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_harness as h  # noqa: E402

FIXED = (150, 40)          # the satellite, standing still, degrees
WATCHDOG_S = 5             # no complete response for this long restarts the link
# A console that collects its answers sends a request every few tens of ms; one
# that waits out every answer sends two a second.
BUSY_REQUESTS_PER_2S = 15

# How the line goes away: a simulator killed outright leaves its symlink
# pointing at a pseudo-terminal that is gone; one that ends normally removes
# the symlink, and the device is missing until the next one starts, so at least
# one restart of the link fails and is retried.
OUTAGES = [
    ("killed", signal.SIGKILL, 0.0),
    ("ended, device missing for a while", signal.SIGTERM, WATCHDOG_S + 2.0),
]


class LinkRecovery(h.StationTest):
    PREFIX = "zendro-link-"

    def setUp(self):
        super().setUp()
        self.link = self.st.path("rcu2")

    def start_sim(self, n):
        trace = self.st.path("trace%d.txt" % n)
        return self.st.start_sim("rcu2sim%d" % n, self.link, trace), trace

    def assert_station_operates(self, trace, since, what):
        """Status and position requests reach the simulator behind `trace`, and
        the console collects answers (it keeps the line busy)."""
        def operating():
            reqs = [r for r in h.read_trace(trace) if r[0] >= since]
            status = [r for r in reqs if r[1] == h.CMD_STATUS]
            pos = [p for p in h.positions(reqs) if (p[1], p[2]) == (FIXED[0] * 10, FIXED[1] * 10)]
            return status and pos and reqs[-1][0] - status[0][0] >= 2.0 and (status, reqs)
        found = h.wait_for(operating, 3 * WATCHDOG_S + 10)
        self.assertTrue(found, "%s: no status and position requests on the new line" % what)
        status, reqs = found
        window = [r for r in reqs if status[0][0] <= r[0] < status[0][0] + 2.0]
        self.assertGreaterEqual(len(window), BUSY_REQUESTS_PER_2S, "%s: answers are collected" % what)
        return status[0][0]

    def test_link_restarts_on_a_new_simulator_behind_the_same_path(self):
        sim, trace = self.start_sim(0)
        socket_path = self.st.path("tracking.sock")
        console = self.st.start_console("/N", "/P" + self.st.path("journal"), "/S" + socket_path,
                                        "/D" + self.link, "/T60")
        feed = self.st.start_fixed_feed(socket_path, FIXED, 250)
        self.assert_station_operates(trace, 0, "at start")
        for n, (what, sig, gap) in enumerate(OUTAGES, 1):
            with self.subTest(outage=what):
                gone = time.monotonic()
                sim.stop(sig)
                time.sleep(gap)
                self.assertTrue(console.running(), "%s: the console runs on" % what)
                sim, trace = self.start_sim(n)
                back = self.assert_station_operates(trace, gone, what)
                self.assertLess(back - gone, gap + 2 * WATCHDOG_S + 3, "%s: back within the watchdog" % what)
        self.assert_restarts_counted(len(OUTAGES) + 1)
        self.assertEqual(0, console.stop())
        self.assertEqual(0, feed.stop())
        self.assertEqual(0, sim.stop())

    def assert_restarts_counted(self, at_least):
        """The next journal record counts the link restarts (K8PC_RES)."""
        change, when = h.next_minute_change()
        time.sleep(max(0.0, change - time.time()) + 1.5)
        rows = h.journal_minute(self.st, when)
        self.assertEqual(1, len(rows))
        self.assertGreaterEqual(rows[0]["K8PC_RES"], at_least, "link restarts counted")
        self.assertGreater(rows[0]["K8PC_TO"], 0, "requests to the dead line timed out")
        self.assertEqual(FIXED[1] * 10, rows[0]["ZAD_ELEV"], "the new RCU2 holds the console's target")



if __name__ == "__main__":
    h.main()
