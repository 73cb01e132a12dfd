"""The running console against bad input from outside: a serial line that is
noisy, corrupts answers or answers late, and tracking datagrams that are cut
short, come from the wrong sender or carry absurd numbers. The console must
keep operating, never command the rotator out of range, and end cleanly.

    /usr/bin/python3 tests/e2e_hostile_input.py --build-dir build-e2e [-v]
"""
import os
import random
import socket
import struct
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_harness as h  # noqa: E402

SENDER_CLASS = b"Velkor_Trakmo_Window_Class"
KIND = 0xDDAABBCC
RECORD_SIZE = 1700
RECORD_GAP_S = 0.15  # more than the receiver's 100 ms rate limit
LIMITS = "LIMIT = 0, 5\nLIMIT = 90, 15\nLIMIT = 180, 5\nLIMIT = 270, 10\n"


def record(az, el, dist=1000.0, name=b"HOSTILE", track=None):
    """One tracking record; the tracks repeat `track` (degrees), or the position."""
    taz, tel = track if track else (az, el)
    point = struct.pack("<dd", taz * 1000.0, tel * 1000.0)
    data = name.ljust(56, b"\0")[:56] + struct.pack("<ddd", az, el, dist) + bytes(16)
    data += point * 100 + struct.pack("<I", 0x0080FF)
    assert len(data) == RECORD_SIZE
    return data


def message(data, sender=SENDER_CLASS, kind=KIND, size=None):
    head = sender.ljust(256, b"\0")[:256]
    return head + struct.pack("<II", kind, len(data) if size is None else size) + data


class SilentServer:
    """Takes connections on an ephemeral port of 127.0.0.1 and never answers."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.held = []
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def _accept(self):
        while True:
            try:
                self.held.append(self.sock.accept()[0])
            except OSError:
                return

    def stop(self):
        self.sock.shutdown(socket.SHUT_RDWR)
        self.sock.close()
        self.thread.join(5)
        for conn in self.held:
            conn.close()


class Console:
    """A console on rcu2sim (with `sim_options`) and its tracking socket."""

    def __init__(self, test, *sim_options, web_report=None):
        self.test = test
        self.st = h.Station(h.BUILD_DIR, "zendro-hostile-")
        self.out = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        if web_report:
            self.st.write("WebReport.cfg", web_report)
        try:
            self.start(sim_options)
        except BaseException:
            self.out.close()
            self.st.stop_all()
            self.st.remove()
            raise

    def start(self, sim_options):
        test = self.test
        self.st.write("ElevationLimit.cfg", LIMITS)
        self.trace = self.st.path("trace.txt")
        self.sim = self.st.start_sim("rcu2sim", self.st.path("rcu2"), self.trace, "--speed", "30",
                                     *sim_options)
        self.socket_path = self.st.path("tracking.sock")
        self.console = self.st.start_console("/S" + self.socket_path, "/D" + self.st.path("rcu2"),
                                             "/T60", "/P" + self.st.path("journal"))
        # Up means its start-up status request is on the wire too: a window
        # that opens after this sees only what the running console asks.
        self.st.wait_until_up(self.console, self.socket_path, self.trace)

    def __enter__(self):
        return self

    def __exit__(self, kind, value, tb):
        self.finish(check=kind is None)
        return False

    def send(self, datagram):
        self.out.sendto(datagram, self.socket_path)
        time.sleep(RECORD_GAP_S)

    def feed(self, data, seconds):
        """Sends one record over and over for `seconds`, as a tracking program does."""
        for _ in range(int(seconds / RECORD_GAP_S)):
            self.send(message(data))

    def follows(self, data, az, el, since, timeout=15):
        """Feeds `data` until a position request for az/el (tenths) arrives:
        while the rotator makes its previous move the target is held (at most
        5 s once it runs), so a single record may come too early. Answers the
        time of that request, or None."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            self.feed(data, 0.5)
            hits = [p for p in h.positions(self.requests_since(since)) if (p[1], p[2]) == (az, el)]
            if hits:
                return hits[0][0]
        return None

    def requests_since(self, since):
        return [r for r in h.read_trace(self.trace) if r[0] >= since]

    def finish(self, check):
        """Stops everything; with `check`, the console must have run to the end
        and stopped cleanly."""
        test = self.test
        self.out.close()
        running = self.console.running()
        asked = time.monotonic()
        status = self.console.stop()
        self.stop_s = time.monotonic() - asked
        self.st.stop_all()
        with open(self.st.path("Zendro.log"), "rb") as f:
            log = f.read()
        reports = self.st.sanitizer_reports()
        self.st.remove_unless_kept()
        if not check:
            return
        test.assertTrue(running, "the console was still running at the end")
        test.assertEqual(0, status)
        test.assertLess(self.stop_s, 5.0, "SIGTERM ends the console at once")
        test.assertTrue(log.endswith(b"MAIN: ukonceni komunikace.\r\nMAIN: konec programu.\r\n"))
        test.assertEqual([], reports)


class HostileInput(unittest.TestCase):

    def test_a_bad_line_slows_the_station_but_never_stops_it(self):
        # (simulator options, fewest requests in 4 s): a lost answer costs the
        # console its 500 ms time-out, a late one the wait.
        cases = [
            (["--noise"], 40),
            (["--bad-checksum", "3"], 8),
            (["--late", "300"], 8),
        ]
        for options, fewest in cases:
            with self.subTest(options=" ".join(options)), Console(self, *options) as c:
                start = time.monotonic()
                c.feed(record(150.0, 40.0), 4)
                self.assertTrue(c.follows(record(150.0, 40.0), 1500, 400, start), "the target reached the RCU2")
                reqs = c.requests_since(start)
                window = [r for r in reqs if r[0] < start + 4]
                self.assertGreaterEqual(len(window), fewest)
                self.assertIn(h.CMD_STATUS, [r[1] for r in window], "status is still asked for")
                gaps = [b[0] - a[0] for a, b in zip(reqs, reqs[1:])]
                self.assertLess(max(gaps), 1.5, "the console never stalls")

    def test_tracking_datagrams_that_are_cut_short_or_foreign_are_ignored(self):
        with Console(self) as c:
            self.cut_short_or_foreign(c)

    def cut_short_or_foreign(self, c):
        good = record(120.0, 30.0)
        start = time.monotonic()
        rng = random.Random(7)
        bad = [
            b"",
            b"\0",
            message(good)[:263],                      # no room for the sizes
            message(good)[:264 + 100],                # a record cut short
            message(good, size=0xFFFFFFFF),           # a size beyond the datagram
            message(good[:100]),                      # a record shorter than 1700
            message(record(200.0, 50.0), sender=b"Another_Window_Class"),
            message(record(200.0, 50.0), sender=b"\xff" * 256),  # no terminator
            message(record(200.0, 50.0), kind=0x12345678),
            bytes(rng.getrandbits(8) for _ in range(2000)),
            bytes(rng.getrandbits(8) for _ in range(60000)),
        ]
        for datagram in bad:
            c.send(datagram)
        self.assertTrue(c.follows(good, 1200, 300, start), "a good record after the bad ones is followed")
        foreign = [p for p in h.positions(c.requests_since(start)) if (p[1], p[2]) == (2000, 500)]
        self.assertEqual([], foreign, "no target from a foreign or mislabelled record")

    def test_absurd_numbers_in_a_record_never_command_the_rotator_out_of_range(self):
        with Console(self) as c:
            self.absurd_numbers(c)

    def absurd_numbers(self, c):
        start = time.monotonic()
        inf, nan = float("inf"), float("nan")
        absurd = [
            (nan, 45.0, None), (45.0, nan, None), (inf, 45.0, None), (-inf, 45.0, None),
            (1e300, 45.0, None), (-1e300, 45.0, None), (200.0, inf, None), (200.0, -inf, None),
            (200.0, 1e300, None), (359.99, 89.99, None), (-0.0, -4.99, None),
            (100.0, 30.0, (nan, nan)), (100.0, 30.0, (1e300, -1e300)), (100.0, 30.0, (inf, 45.0)),
            (100.0, 30.0, (-720000.0, 90.0)),
        ]
        for az, el, track in absurd:
            c.send(message(record(az, el, dist=nan, name=b"\xff" * 56, track=track)))
            c.send(message(record(az, el, dist=1e300, track=track)))
        self.assertTrue(c.follows(record(120.0, 30.0), 1200, 300, start), "a sane record afterwards is followed")
        limit = h.read_limit(c.st.path("ElevationLimit.cfg"))
        for t, az, el in h.positions(c.requests_since(start)):
            self.assertTrue(0 <= az <= 3600 and 0 <= el <= 900, "request az %d el %d" % (az, el))
            self.assertGreaterEqual(el, h.limit_at(limit, az // 10) * 10, "request az %d el %d" % (az, el))


    def test_a_second_console_on_the_same_socket_is_refused_and_leaves_it_alone(self):
        with Console(self) as c:
            c.st.start_sim("rcu2sim2", c.st.path("rcu2b"), c.st.path("trace2.txt"))
            second = c.st.start_console("/S" + c.socket_path, "/D" + c.st.path("rcu2b"),
                                        name="zendro2", folder="second")
            log = c.st.path("second", "Zendro.log")

            def refused():
                with open(log, "rb") as f:
                    return b"TRACK: " in f.read()
            self.assertTrue(h.wait_for(lambda: os.path.exists(log) and refused(), 20), "says why")
            self.assertTrue(second.running(), "runs on without tracking")
            self.assertEqual(0, second.stop())
            self.assertTrue(os.path.exists(c.socket_path), "the first console keeps its socket")
            start = time.monotonic()
            self.assertTrue(c.follows(record(130.0, 30.0), 1300, 300, start), "and is still heard")

    def test_a_web_server_that_never_answers_neither_slows_the_station_nor_holds_its_end(self):
        server = SilentServer()
        try:
            report = 'URL = 1, 1, "http://127.0.0.1:%d/r?t=#TEPLOTA#"\n' % server.port
            with Console(self, web_report=report) as c:
                start = time.monotonic()
                self.assertTrue(c.follows(record(150.0, 40.0), 1500, 400, start))
                c.feed(record(150.0, 40.0), 2)
                self.assertTrue(server.held, "the report was on its way")
                reqs = c.requests_since(start)
                gaps = [b[0] - a[0] for a, b in zip(reqs, reqs[1:])]
                self.assertLess(max(gaps), 0.5, "the control cycle never waits for the network")
        finally:
            server.stop()


if __name__ == "__main__":
    h.main()
