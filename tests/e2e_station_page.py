"""The station page in a real browser: the console (offscreen) with /W on a
port the system picks, the RCU2 simulator, the tracking sender flying a pass,
and Debian's chromium, headless, reading the page through chromium-driver.

    /usr/bin/python3 tests/e2e_station_page.py --build-dir build [-v]

One run in setUpClass, for the windowed console and again for the headless
one: the page is loaded and watched while the pass goes on,
the server is then fed bad input, and last the console is stopped; each test
checks one part of what was seen. With ZENDRO_PAGE_PICTURE set to a file name
the page is photographed mid-pass into it (scripts/page-picture.sh).
"""
import os
import re
import socket
import sys
import time
import unittest
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_harness as h  # noqa: E402
from browser import Browser  # noqa: E402

SPEED = 100           # rcu2sim --speed: the antenna is where it was sent within tens of ms
PASS_S = 60
WATCH_S = 12          # how long the page's positions are sampled
FOLLOW_S = 1.0        # the page shows a position the antenna had at most this long ago
TOLERANCE_TENTHS = 3  # the page's tenths against the modelled antenna
SECRET = "outside the journal folder"
LIMITS = "LIMIT = 0, 5\nLIMIT = 90, 15\nLIMIT = 180, 5\nLIMIT = 270, 10\n"
# Host fields and the status lines they get: the console runs with /Astation.example.org.
HOSTS = ["127.0.0.1", "localhost:8080", "station.example.org", "rebound.example"]
HOST_LINES = [b"HTTP/1.1 200 OK", b"HTTP/1.1 200 OK", b"HTTP/1.1 200 OK", b"HTTP/1.1 421 Misdirected Request"]

# Everything the page shows, read in one turn of its script so that it
# belongs to one snapshot.
READ_PAGE = """
var rows = function (t) { return Array.prototype.map.call(t.rows, function (r) {
  return Array.prototype.map.call(r.cells, function (c) { return c.textContent; }); }); };
var pages = [];
for (var i = 0; i < 5; i++) {
  var s = document.getElementById('page-' + i);
  pages.push(s ? {name: s.querySelector('h2').textContent, rows: rows(s.querySelector('table'))} : null);
}
return {status: window.zendroStatus || null, labels: rows(document.getElementById('labels')),
        pages: pages, log: document.getElementById('log').textContent,
        satname: document.getElementById('satname').textContent,
        gone: document.body.classList.contains('gone')};
"""

READ_POSITION = """
var a = document.getElementById('label-2000'), e = document.getElementById('label-2002');
return a && e ? [a.textContent, e.textContent, document.body.dataset.seq] : null;
"""


def tenths(text):
    """The tenths of a label's "123.4 °" text."""
    m = re.match(r"(-?\d+)\.(\d) °$", text)
    if not m:
        raise AssertionError("not an angle: %r" % text)
    whole, tenth = int(m.group(1)), int(m.group(2))
    return whole * 10 - tenth if text.startswith("-") else whole * 10 + tenth


def http_get(port, target, timeout=10):
    """(status, headers, body) of a GET; status 0 when no answer came."""
    try:
        with urllib.request.urlopen("http://127.0.0.1:%d%s" % (port, target), timeout=timeout) as r:
            return r.status, dict(r.headers), r.read()
    except urllib.error.HTTPError as e:
        return e.code, dict(e.headers), e.read()
    except (OSError, urllib.error.URLError):
        return 0, {}, b""


def raw_request(port, data, timeout=10):
    """The server's whole answer to `data` sent on a fresh connection."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            s.sendall(data)
            got = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    return got
                got += chunk
    except OSError:
        return b""


class Hostile:
    """Bad input against the console's server: traversal in many spellings,
    other methods, huge headers, a thousand connections at once and stalled
    clients. Keeps what came back."""

    TARGETS = ["/journal/../secret.txt", "/journal/..%2fsecret.txt", "/journal/%2e%2e%2fsecret.txt",
               "/journal/%252e%252e%252fsecret.txt", "/journal/secret.txt", "/journal/2026_01_03.dbf",
               "/%2e%2e/%2e%2e/etc/passwd", "/journal/..%5c..%5csecret.txt", "/journal/%00",
               "/journal/" + "../" * 30 + "etc/passwd"]

    def __init__(self, port):
        self.port = port
        self.answers = []   # (what was sent, status line)
        self.leaked = []

    def note(self, sent, reply):
        self.answers.append((sent, reply.split(b"\r\n", 1)[0]))
        if SECRET.encode() in reply or b"root:" in reply:
            self.leaked.append(sent)

    def run(self):
        for target in self.TARGETS:
            self.note(target, raw_request(self.port, b"GET " + target.encode() + b" HTTP/1.1\r\nHost: x\r\n"
                                          b"Connection: close\r\n\r\n"))
        for method in (b"POST", b"PUT", b"DELETE", b"OPTIONS", b"TRACE"):
            self.note(method, raw_request(self.port, method + b" /api/status HTTP/1.1\r\nHost: x\r\n"
                                          b"Content-Length: 2\r\nConnection: close\r\n\r\nab"))
        self.note("huge", raw_request(self.port, b"GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + b"a" * 20000 +
                                      b"\r\n\r\n"))
        self.crowd(1000)
        self.stall(40, 3.0)

    def crowd(self, n):
        socks = []
        for _ in range(n):
            try:
                s = socket.socket()
                s.setblocking(False)
                s.connect_ex(("127.0.0.1", self.port))
                socks.append(s)
            except OSError:
                break
        time.sleep(0.5)
        for s in socks:
            s.close()

    def stall(self, n, seconds):
        socks = []
        for _ in range(n):
            try:
                socks.append(socket.create_connection(("127.0.0.1", self.port), timeout=2))
                socks[-1].sendall(b"GET / HTTP/1.1\r\nHost:")
            except OSError:
                pass
        time.sleep(seconds)
        for s in socks:
            s.close()


class StationPage(unittest.TestCase):
    """The windowed console, on the offscreen platform."""
    HEADLESS = False
    OPTIONS = ()

    @classmethod
    def setUpClass(cls):
        cls.st = h.Station(h.BUILD_DIR, "zendro-page-", headless=cls.HEADLESS)
        cls.browser = None
        cls.st.run(cls.run_station, before_stop=lambda: cls.browser and cls.browser.quit())

    @classmethod
    def tearDownClass(cls):
        cls.st.remove_unless_kept()

    @classmethod
    def start_station(cls):
        st = cls.st
        st.write("ElevationLimit.cfg", LIMITS)
        st.write("WebReport.cfg", 'URL = 600, 60, "http://meteo:heslo@127.0.0.1:9/up?t=#TEPLOTA#&sat=#SATNAME#"\n')
        st.write("secret.txt", SECRET)
        journal = st.path("journal")
        os.makedirs(os.path.join(journal, "2026"))
        st.write(os.path.join("journal", "2026", "2026_01_02.dbf"), "day file\n")
        os.symlink(st.path("secret.txt"), os.path.join(journal, "2026", "2026_01_03.dbf"))
        cls.link, cls.trace_path = st.path("rcu2"), st.path("trace.txt")
        st.start_sim("rcu2sim", cls.link, cls.trace_path, "--speed", str(SPEED))
        cls.socket_path = st.path("tracking.sock")
        cls.console = st.start_console("/P" + journal, "/S" + cls.socket_path, "/D" + cls.link,
                                       "/W127.0.0.1:0", "/Astation.example.org", *cls.OPTIONS)
        cls.port = st.logged_port(r"HTTP: stránka stanice na http://127\.0\.0\.1:(\d+)/\r\n", 30)
        if not cls.port:
            raise AssertionError("the console did not listen: %r" % cls.console.stderr_bytes()[-2000:])
        st.start("trackfeed", [st.tool("trackfeed"), "--socket", cls.socket_path, "--duration", str(PASS_S),
                               "--step", "1", "--rise-az", "100", "--max-elev", "60", "--rate", "250",
                               "--name", "PAGE SAT"])

    @classmethod
    def run_station(cls):
        cls.start_station()
        cls.browser = b = Browser(1280, 1320)
        b.driver.get("http://127.0.0.1:%d/" % cls.port)
        if not h.wait_for(lambda: b.driver.execute_script(READ_POSITION), 15):
            raise AssertionError("the page showed no position")
        time.sleep(4)  # the antenna catches up with the pass
        cls.errors_after_load = b.console_errors()
        cls.samples = []
        end = time.monotonic() + WATCH_S
        while time.monotonic() < end:
            got = b.driver.execute_script(READ_POSITION)
            cls.samples.append((time.monotonic(), tenths(got[0]), tenths(got[1]), got[2]))
            time.sleep(0.05)
        cls.shown = b.driver.execute_script(READ_PAGE)
        if os.environ.get("ZENDRO_PAGE_PICTURE"):
            b.driver.save_screenshot(os.environ["ZENDRO_PAGE_PICTURE"])
        cls.status, cls.headers, _ = http_get(cls.port, "/")
        cls.journal = http_get(cls.port, "/journal/")
        cls.day_file = http_get(cls.port, "/journal/2026_01_02.dbf")
        cls.host_answers = [(host, raw_request(cls.port, b"GET /api/status HTTP/1.1\r\nHost: " + host.encode() +
                                               b"\r\nConnection: close\r\n\r\n").split(b"\r\n", 1)[0])
                            for host in HOSTS]
        cls.hostile = Hostile(cls.port)
        cls.hostile_from = time.monotonic()
        cls.hostile.run()
        cls.hostile_to = time.monotonic()
        cls.errors_after_watch = b.console_errors()
        cls.console.stop()
        stopped = time.monotonic()
        cls.gone_after = h.wait_for(lambda: b.driver.execute_script(READ_PAGE)["gone"] and time.monotonic(), 15)
        cls.gone_after = cls.gone_after and cls.gone_after - stopped
        cls.gone_text = b.driver.find_element("id", "gone").text
        cls.trace = h.read_trace(cls.trace_path)

    def test_page_loads_without_a_console_error(self):
        self.assertEqual([], self.errors_after_load)
        self.assertEqual(200, self.status)
        csp = self.headers.get("Content-Security-Policy", "")
        self.assertIn("script-src 'sha256-", csp)
        self.assertIn("frame-ancestors 'none'", csp)

    def test_positions_follow_the_simulated_antenna_within_a_second(self):
        positions = h.positions(self.trace)
        self.assertGreater(len(positions), 10)
        model = h.simulated_antenna(positions, positions[0][0], self.samples[-1][0], SPEED, 0.01)
        self.assertGreater(len(self.samples), WATCH_S * 5)
        moved = {(az, el) for _, az, el, _ in self.samples}
        self.assertGreater(len(moved), 4, "the antenna moved while the page was watched")
        for t, az, el, seq in self.samples:
            recent = [(a, e) for s, a, e in model if t - FOLLOW_S <= s <= t]
            self.assertTrue(any(abs(a - az) <= TOLERANCE_TENTHS and abs(e - el) <= TOLERANCE_TENTHS
                                for a, e in recent),
                            "at %.2f (snapshot %s) the page showed %d/%d; the antenna was at %s in the second "
                            "before" % (t, seq, az, el, sorted(set((round(a), round(e)) for a, e in recent))))

    def test_status_pages_show_the_texts_of_the_snapshot(self):
        import json
        shown = self.shown
        doc = json.loads(shown["status"])
        self.assertEqual([[l["caption"], l["text"]] for l in doc["labels"]], shown["labels"])
        self.assertEqual(5, len(doc["pages"]))
        for page, seen in zip(doc["pages"], shown["pages"]):
            self.assertEqual(page["name"], seen["name"])
            self.assertEqual(page["rows"], seen["rows"])
        self.assertEqual(["Hlavní", "Komunikace", "Měření", "Časy", "Historie"], [p["name"] for p in doc["pages"]])
        self.assertEqual("PAGE SAT", shown["satname"])
        self.assertEqual("\n".join(doc["log"]), shown["log"])
        self.assertIn("HTTP: stránka stanice na http://127.0.0.1:%d/" % self.port, doc["log"])
        self.assertEqual("http://meteo:***@127.0.0.1:9/up?t=#TEPLOTA#&sat=#SATNAME#", doc["reports"][0]["template"])
        self.assertNotIn("heslo", shown["status"])

    def test_journal_lists_and_serves_only_day_files(self):
        status, _, body = self.journal
        self.assertEqual(200, status)
        self.assertIn(b'href="2026_01_02.dbf"', body)
        self.assertNotIn(b"2026_01_03", body)
        self.assertEqual((200, b"day file\n"), (self.day_file[0], self.day_file[2]))

    def test_only_a_host_of_its_own_or_named_by_A_is_answered(self):
        self.assertEqual([(host, line) for host, line in zip(HOSTS, HOST_LINES)], self.host_answers)

    def test_bad_input_is_refused_and_the_control_cycle_runs_on(self):
        self.assertEqual([], self.hostile.leaked)
        for sent, line in self.hostile.answers:
            self.assertFalse(line.startswith(b"HTTP/1.1 2"), "%r was answered %r" % (sent, line))
        statuses = [t for t, c, _ in self.trace if c == h.CMD_STATUS and self.hostile_from <= t <= self.hostile_to]
        span = self.hostile_to - self.hostile_from
        self.assertGreaterEqual(len(statuses), int(span / 0.5 * 0.8), "a status request every 500 ms meanwhile")
        self.assertEqual([], self.errors_after_watch)

    def test_no_sanitizer_report(self):
        self.assertEqual([], self.st.sanitizer_reports())

    def test_page_says_when_the_console_is_stopped(self):
        self.assertIsNotNone(self.gone_after, "the page noticed")
        self.assertEqual("Konzole neběží: spojení se stanicí je přerušeno.", self.gone_text)


class HeadlessStationPage(StationPage):
    """The headless console, with no display at all."""
    HEADLESS = True
    OPTIONS = ("--headless",)


if __name__ == "__main__":
    h.main()
