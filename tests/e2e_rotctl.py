"""The console as a network rotator (/R) driven by the real Hamlib clients:
Debian's rotctl with the NET rotctl model and Hamlib's Python binding, the
library the SatNOGS client uses. The positions they set must reach the RCU2
simulator's trace through the station's rules (elevation limit, park, stop,
safe mode for a silent client), and bad input from the network must get an
error reply or a closed connection while the control cycle keeps its pace.

    /usr/bin/python3 tests/e2e_rotctl.py --build-dir build [-v]
"""
import os
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_harness as h  # noqa: E402

SPEED = 60            # degrees per second of the simulated rotator, so moves are short
SAFE_TIMEOUT_S = 3    # /T of the console
LIMIT_DEG = 10        # a flat elevation limit
NETROTCTL = 2         # Hamlib's model number of the NET rotctl client
INFO = "Zendro ground station console, RCU2 rotator"
# The server's listening line in Zendro.log; its group is the port.
LISTENING = r"ROTCTL: .* 127\.0\.0\.1:(\d+)\."


class Client:
    """A raw protocol client on the console's port."""

    def __init__(self, port, rcvbuf=None):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if rcvbuf:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
        self.sock.settimeout(5)
        self.sock.connect(("127.0.0.1", port))
        self.buf = b""

    def ask(self, data, lines=1):
        """Sends `data`, answers the next `lines` reply lines (b"<closed>" at the end)."""
        if data:
            self.sock.sendall(data)
        while self.buf.count(b"\n") < lines:
            chunk = self.sock.recv(65536)
            if not chunk:
                out, self.buf = self.buf, b""
                return out + b"<closed>"
            self.buf += chunk
        parts = self.buf.split(b"\n")
        out, self.buf = b"\n".join(parts[:lines]) + b"\n", b"\n".join(parts[lines:])
        return out

    def close(self):
        self.sock.close()


class RotctlStation(unittest.TestCase):
    """One console and rcu2sim for all the tests, which run in their order."""

    @classmethod
    def setUpClass(cls):
        cls.st = h.Station(h.BUILD_DIR, "zendro-rotctl-")
        try:
            cls.start()
        except BaseException:
            cls.st.stop_all()
            cls.st.remove()
            raise

    @classmethod
    def start(cls):
        st = cls.st
        st.write("ElevationLimit.cfg", "LIMIT = 0, %d\nLIMIT = 359, %d\n" % (LIMIT_DEG, LIMIT_DEG))
        cls.trace_path = st.path("trace.txt")
        cls.sim = st.start_sim("rcu2sim", st.path("rcu2"), cls.trace_path, "--speed", str(SPEED))
        cls.console = st.start_console("/D" + st.path("rcu2"), "/S" + st.path("track.sock"),
                                       "/T%d" % SAFE_TIMEOUT_S, "/R0")
        cls.port = st.logged_port(LISTENING, 15)
        if not cls.port:
            raise AssertionError("no listening line in the log: %r" % st.log_text())
        cls.address = "127.0.0.1:%d" % cls.port
        # The first status block makes the position known.
        if not h.wait_for(lambda: cls.rotctl("p")[0] == 0 and "RPRT" not in cls.rotctl("p")[1], 15):
            raise AssertionError("the console never reported a position")

    @classmethod
    def tearDownClass(cls):
        cls.st.stop_all()
        cls.st.remove_unless_kept()

    @classmethod
    def rotctl(cls, *commands):
        """Debian's rotctl on the console: (exit code, standard output)."""
        run = subprocess.run(["rotctl", "-m", str(NETROTCTL), "-r", cls.address] + list(commands),
                             capture_output=True, text=True, timeout=20)
        return run.returncode, run.stdout

    def positions_since(self, t):
        return [p for p in h.positions(h.read_trace(self.trace_path)) if p[0] >= t]

    def wait_position(self, t, az, el, timeout=5):
        """The first position request to (az, el) tenths after monotonic time t."""
        return h.wait_for(lambda: [p for p in self.positions_since(t) if p[1:] == (az, el)], timeout)

    def measured(self):
        code, out = self.rotctl("p")
        self.assertEqual(code, 0, out)
        az, el = out.split()
        return float(az), float(el)

    def test_1_rotctl_sets_reads_parks_and_stops(self):
        t = time.monotonic()
        code, out = self.rotctl("P", "120", "40")
        self.assertEqual(code, 0, out)
        self.assertTrue(self.wait_position(t, 1200, 400), self.positions_since(t))
        self.assertTrue(h.wait_for(lambda: abs(self.measured()[0] - 120) < 1 and
                                   abs(self.measured()[1] - 40) < 1, 15), self.measured())

        t = time.monotonic()
        self.assertEqual(self.rotctl("K")[0], 0)
        self.assertTrue(self.wait_position(t, 1200, 900), self.positions_since(t))
        self.assertTrue(h.wait_for(lambda: self.measured()[1] > 60, 10))

        # Stopped on the way up, it holds where the last status block saw it.
        t = time.monotonic()
        code, out = self.rotctl("P", "120", "20", "S", "p")
        self.assertEqual(code, 0, out)
        held = self.positions_since(t)
        self.assertTrue(h.wait_for(lambda: len(self.positions_since(t)) >= 2, 5), held)
        time.sleep(1.5)
        az, el = self.measured()
        time.sleep(1.0)
        self.assertEqual((az, el), self.measured())

        self.assertEqual(self.rotctl("_"), (0, INFO + "\n\n"))

    def test_2_python_hamlib_drives_it_as_satnogs_would(self):
        program = """
import sys, Hamlib
Hamlib.rig_set_debug(Hamlib.RIG_DEBUG_NONE)
rot = Hamlib.Rot(%d)
rot.set_conf("rot_pathname", sys.argv[1])
rot.open()
print("open", rot.error_status)
rot.set_position(200.0, 30.0)
print("set", rot.error_status)
import time
for _ in range(100):
    az, el = rot.get_position()
    if abs(az - 200) < 1 and abs(el - 30) < 1:
        break
    time.sleep(0.2)
print("at", round(az), round(el), rot.error_status)
rot.park()
print("park", rot.error_status)
rot.stop()
print("stop", rot.error_status)
rot.set_position(400.0, 30.0)
print("refused", rot.error_status)
rot.close()
""" % NETROTCTL
        t = time.monotonic()
        run = subprocess.run(["/usr/bin/python3", "-c", program, self.address], capture_output=True,
                             text=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.split("\n"),
                         ["open 0", "set 0", "at 200 30 0", "park 0", "stop 0", "refused -1", ""])
        self.assertTrue(self.wait_position(t, 2000, 300), self.positions_since(t))
        self.assertTrue(self.wait_position(t, 2000, 900), self.positions_since(t))

    def test_3_a_position_below_the_elevation_limit_is_raised_to_it(self):
        t = time.monotonic()
        self.assertEqual(self.rotctl("P", "100", "3")[0], 0)
        self.assertTrue(self.wait_position(t, 1000, LIMIT_DEG * 10), self.positions_since(t))
        low = [p for p in self.positions_since(t) if p[2] < LIMIT_DEG * 10]
        self.assertEqual(low, [])

    def test_4_a_polling_client_stays_while_a_silent_one_is_parked(self):
        c = Client(self.port)
        self.assertEqual(c.ask(b"P 150 45\n"), b"RPRT 0\n")
        t = time.monotonic()
        # gpredict sends no position while the antenna is on target, only polls.
        while time.monotonic() - t < SAFE_TIMEOUT_S * 2:
            self.assertNotIn(b"RPRT", c.ask(b"p\n", 2))
            time.sleep(0.3)
        self.assertEqual([p for p in self.positions_since(t) if p[2] == 900], [])
        # Closed, it is silent: the antenna goes to the zenith after the timeout.
        c.close()
        t = time.monotonic()
        parked = self.wait_position(t, 1500, 900, SAFE_TIMEOUT_S + 3)
        self.assertTrue(parked, self.positions_since(t))
        self.assertGreater(parked[0][0] - t, SAFE_TIMEOUT_S - 1)

    def test_5_bad_input_gets_error_replies_and_the_cycle_keeps_its_pace(self):
        c = Client(self.port)
        rows = [
            (b"x" * 300 + b"\n", b"RPRT -8\n"),
            (b"\x00\x01\xff\n", b"RPRT -8\n"),
            (b"P nan 10\n", b"RPRT -1\n"),
            (b"P 1e999 10\n", b"RPRT -1\n"),
            (b"P --5 10\n", b"RPRT -1\n"),
            (b"P 361 10\n", b"RPRT -1\n"),
            (b"+\\move 1 2\n", b"move: 1 2\nRPRT -11\n"),
        ]
        for data, want in rows:
            self.assertEqual(c.ask(data, want.count(b"\n")), want, data)
        # Half lines across packets, and CR LF.
        c.sock.sendall(b"+\\get_")
        time.sleep(0.2)
        self.assertEqual(c.ask(b"info\r\n", 3), b"get_info:\nInfo: " + INFO.encode() + b"\nRPRT 0\n")

        t = time.monotonic()
        c.sock.sendall(b"_\n" * 100000)
        got = c.ask(b"", 100000)
        self.assertEqual(got, (INFO.encode() + b"\n") * 100000)

        # A client that sends without reading is dropped; nobody else notices.
        deaf = Client(self.port, rcvbuf=4096)
        deaf.sock.settimeout(0.5)
        burst = b"+\\dump_state\n" * 5000
        dropped = False
        for _ in range(200):
            try:
                deaf.sock.sendall(burst)
            except (BrokenPipeError, ConnectionResetError):
                dropped = True
                break
            except socket.timeout:
                pass
        self.assertTrue(dropped)
        deaf.close()
        self.assertEqual(c.ask(b"_\n"), INFO.encode() + b"\n")

        # Nine at once: the ninth is told so and closed.
        more = [Client(self.port) for _ in range(7)]
        ninth = Client(self.port)
        self.assertEqual(ninth.ask(b"", 1), b"RPRT -9\n")
        self.assertEqual(ninth.ask(b"", 1), b"<closed>")
        for m in more + [ninth, c]:
            m.close()

        # The cycle kept sending requests all along (one every 40 ms or so): no
        # stall in the trace, with room for a machine busy with other work.
        time.sleep(0.5)
        end = time.monotonic()
        trace = [t] + [r[0] for r in h.read_trace(self.trace_path) if t <= r[0] <= end] + [end]
        gaps = [b - a for a, b in zip(trace, trace[1:])]
        self.assertLess(max(gaps), 1.0, "longest gap between two requests")

    def test_6_console_ends_cleanly_with_its_server(self):
        self.assertEqual(self.console.stop(), 0)
        log = self.st.log_text()
        self.assertTrue(log.endswith("MAIN: konec programu.\r\n"), log[-300:])
        with self.assertRaises(OSError):
            socket.create_connection(("127.0.0.1", self.port), timeout=2)
        self.assertEqual(self.st.sanitizer_reports(), [])


class HeadlessRotctl(unittest.TestCase):
    """The console without a window (/N) serves the same protocol."""

    def test_rotctl_steers_the_headless_console(self):
        st = h.Station(h.BUILD_DIR, "zendro-rotctl-headless-")
        try:
            trace = st.path("trace.txt")
            st.start_sim("rcu2sim", st.path("rcu2"), trace, "--speed", str(SPEED))
            console = st.start_console("/N", "/D" + st.path("rcu2"), "/S" + st.path("track.sock"), "/R0")
            port = st.logged_port(LISTENING, 15)
            self.assertTrue(port)
            address = "127.0.0.1:%d" % port
            t = time.monotonic()
            run = subprocess.run(["rotctl", "-m", str(NETROTCTL), "-r", address, "P", "50", "30"],
                                 capture_output=True, text=True, timeout=20)
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertTrue(h.wait_for(lambda: [p for p in h.positions(h.read_trace(trace))
                                                if p[0] >= t and p[1:] == (500, 300)], 5))
            self.assertEqual(console.stop(), 0)
            self.assertEqual(st.sanitizer_reports(), [])
        finally:
            st.stop_all()
            st.remove()


if __name__ == "__main__":
    h.main()
