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
import glob
import json
import os
import re
import socket
import sys
import time
import urllib.error
import urllib.request
from decimal import ROUND_HALF_UP, Decimal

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
        logbook: rows(document.querySelector('#logbook tbody')),
        logbook_bars: Array.prototype.map.call(document.querySelectorAll('#logbook-days rect'), function (r) {
          return [r.getAttribute('height'), r.querySelector('title').textContent]; }),
        guard: document.getElementById('guard').textContent,
        gone: document.body.classList.contains('gone')};
"""

# The passes' table and the two views of a pass, with how much of each
# picture is drawn: the points the script drew and the pixels in the
# satellite's blue (the polar picture) and the antenna's red (the error one).
READ_PASSES = """
var inked = function (c, rgb) {
  var d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data, n = 0;
  for (var i = 0; i < d.length; i += 4)
    if (d[i + 3] > 100 && Math.abs(d[i] - rgb[0]) < 40 && Math.abs(d[i + 1] - rgb[1]) < 40 && Math.abs(d[i + 2] - rgb[2]) < 40) n++;
  return n;
};
var view = function (id) {
  var b = document.getElementById(id), p = b.querySelector('canvas.polar'), e = b.querySelector('canvas.errors');
  return {title: b.querySelector('h3').textContent, pass: b.dataset.pass,
          polar: Number(p.dataset.points || 0), errors: Number(e.dataset.points || 0),
          blue: inked(p, [0, 80, 200]), red: inked(e, [208, 0, 0])};
};
return {passes: window.zendroPasses || null,
        rows: Array.prototype.map.call(document.querySelectorAll('#passes tbody tr'), function (r) {
          return Array.prototype.map.call(r.cells, function (c) { return c.textContent; }); }),
        current: view('pass-current'), chosen: view('pass-chosen')};
"""

# Two passes of an earlier run, kept beside the journal: one measured, one the
# RCU2 was silent through.
PASS_HEADER = ("id,satellite,aos,los,duration_s,records,records_missed,status_blocks,error_samples,within_3_deg,"
               "within_10_deg,mean_error_deg,max_error_deg,motor_starts,motor_starts_azimuth,motor_starts_elevation,"
               "degrees_travelled")
SAMPLES_HEADER = "t_s,satellite_azimuth,satellite_elevation,antenna_azimuth,antenna_elevation,error_deg"
KEPT_SAMPLES = [(0.5 * i, 100.0 + 2 * i, 5.0 + 3 * i, 99.0 + 2 * i, 6.0 + 3 * i, 1.0 + (i % 5)) for i in range(20)]
KEPT = {
    1: '1,"ZKUŠEBNÍ ""A"", B",2026-01-02 03:04:05,2026-01-02 03:14:05,600.0,1200,3,1150,1100,0.9683,1.0000,'
       '1.82,5.20,42,30,12,213.4',
    2: '2,TICHÁ,2026-01-02 05:00:00,2026-01-02 05:10:00,600.0,1200,0,0,0,,,,,,,,',
}


def kept_file(pass_id):
    rows = [PASS_HEADER, KEPT[pass_id], SAMPLES_HEADER]
    if pass_id == 1:
        rows += ["%.3f,%.2f,%.2f,%.1f,%.1f,%.2f" % s for s in KEPT_SAMPLES]
    return "\r\n".join(rows) + "\r\n"


def fixed(x, places):
    """x with `places` decimals as the page's script writes it (toFixed: the
    exact value rounded, halves up)."""
    return str(Decimal(x).quantize(Decimal(1).scaleb(-places), rounding=ROUND_HALF_UP))


def table_row(p):
    """The row of the passes' table for pass `p` of /api/passes."""
    def cell(v, text):
        return "–" if v is None else text(v)
    return [p["satellite"], p["aos"] or "–", p["los"] or "–",
            cell(p["within_3_deg"], lambda v: fixed(v * 100, 1) + " %"),
            cell(p["within_10_deg"], lambda v: fixed(v * 100, 1) + " %"),
            cell(p["mean_error_deg"], lambda v: fixed(v, 2) + " °"),
            cell(p["max_error_deg"], lambda v: fixed(v, 2) + " °"),
            cell(p["motor_starts"], str), cell(p["degrees_travelled"], lambda v: fixed(v, 1) + " °"),
            cell(p["records_missed"], str)]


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


class StationPage(h.BrowserStation):
    """The windowed console, on the offscreen platform."""
    PREFIX = "zendro-page-"
    HEADLESS = False
    OPTIONS = ()

    @classmethod
    def start_station(cls):
        st = cls.st
        st.write("ElevationLimit.cfg", LIMITS)
        st.write("WebReport.cfg", 'URL = 600, 60, "http://meteo:heslo@127.0.0.1:9/up?t=#TEPLOTA#&sat=#SATNAME#"\n')
        st.write("secret.txt", SECRET)
        journal = st.path("journal")
        os.makedirs(os.path.join(journal, "2026"))
        st.write(os.path.join("journal", "2026", "2026_01_02.dbf"), "day file\n")
        os.makedirs(os.path.join(journal, "passes"))
        for pass_id in KEPT:
            with open(os.path.join(journal, "passes", "pass_%06d.csv" % pass_id), "w", encoding="utf-8",
                      newline="") as f:
                f.write(kept_file(pass_id))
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
        cls.watch_passes(b)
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
        cls.crowded = cls.crowd_the_streams(b)
        cls.console.stop()
        stopped = time.monotonic()
        cls.gone_after = h.wait_for(lambda: b.driver.execute_script(READ_PAGE)["gone"] and time.monotonic(), 15)
        cls.gone_after = cls.gone_after and cls.gone_after - stopped
        cls.gone_text = b.driver.find_element("id", "gone").text
        cls.trace = h.read_trace(cls.trace_path)
        cls.log = cls.st.log_text()
        journal = cls.st.path("journal")
        cls.month_files = glob.glob(os.path.join(journal, "*", "*_passes.csv"))
        cls.samples_files = sorted(os.listdir(os.path.join(journal, "passes")))

    @classmethod
    def open_stream(cls):
        """An event stream of this address: the socket and its status line."""
        s = socket.create_connection(("127.0.0.1", cls.port), timeout=10)
        s.sendall(b"GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        head = b""
        while b"\r\n" not in head:
            got = s.recv(4096)
            if not got:
                break
            head += got
        return s, head.split(b"\r\n", 1)[0]

    @classmethod
    def crowd_the_streams(cls, b):
        """A page opened in a second tab while its address holds every event
        stream it may: what the page says then, and whether it comes alive
        once two streams are let go (one of them perhaps to the first tab)."""
        streams = []
        while len(streams) < 5:
            s, line = cls.open_stream()
            if b" 200 " not in line + b" ":
                s.close()
                break
            streams.append(s)
        first = b.driver.current_window_handle
        b.driver.switch_to.new_window("tab")
        b.driver.get("http://127.0.0.1:%d/" % cls.port)
        # Whether it says crowded, whether it says gone, the crowded text, a status had.
        state = lambda: b.driver.execute_script(
            "var c = document.body.classList; return [c.contains('crowded'), c.contains('gone'),"
            " document.getElementById('crowded').innerText, window.zendroStatus ? 1 : 0];")
        said = h.wait_for(lambda: (lambda st: st if st[0] or st[1] else None)(state()), 15)
        for s in streams[:2]:
            s.close()
        alive = h.wait_for(lambda: (lambda st: st[3] and not st[0] and not st[1])(state()), 20)
        b.driver.close()
        b.driver.switch_to.window(first)
        for s in streams[2:]:
            s.close()
        b.console_errors()  # the refused stream's status, which the second tab logs
        return {"streams": len(streams), "said": said, "alive": bool(alive)}

    @classmethod
    def watch_passes(cls, b):
        """The passes as the page shows them: the table against the list the
        page has and /api/passes, the pass under way drawn, and a kept pass
        drawn once its row is clicked."""
        read = lambda: b.driver.execute_script(READ_PASSES)
        # Early in the pass the satellite is under the limit: no error yet to draw.
        drawn = lambda r: r if r["rows"] and r["current"]["polar"] and r["current"]["errors"] > 2 else None
        cls.passes_current = h.wait_for(lambda: drawn(read()), 20)
        cls.passes_api = http_get(cls.port, "/api/passes")
        b.driver.execute_script("document.querySelector('#passes tbody tr[data-id=\"1\"]').click();")
        cls.passes_chosen = h.wait_for(lambda: (lambda r: r if r["chosen"]["pass"] == "1" else None)(read()), 15)
        cls.pass_one = http_get(cls.port, "/api/passes/1")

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

    def test_logbook_totals_and_days_are_those_of_the_snapshot(self):
        import json
        doc = json.loads(self.shown["status"])["logbook"]
        self.assertEqual([a["starts"] for a in doc["axes"]], [int(r[1]) for r in self.shown["logbook"]])
        self.assertGreater(doc["axes"][0]["starts"] + doc["axes"][1]["starts"], 0, "the pass moved the antenna")
        self.assertEqual(2 * 30, len(self.shown["logbook_bars"]), "two bars a day")
        today = doc["days"][-1]
        self.assertEqual("%s: az %d, el %d" % (today["date"], today["azimuth"], today["elevation"]),
                         self.shown["logbook_bars"][-1][1])
        self.assertGreater(float(self.shown["logbook_bars"][-1][0]) + float(self.shown["logbook_bars"][-2][0]), 0)
        self.assertEqual("", self.shown["guard"], "no axis held on a working rotator")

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

    def test_passes_table_equals_the_json_and_holds_the_kept_passes(self):
        shown = self.passes_current
        self.assertIsNotNone(shown, "the pass under way was drawn and the table filled")
        doc = json.loads(shown["passes"])
        status, headers, body = self.passes_api
        self.assertEqual((200, "application/json; charset=utf-8"), (status, headers.get("Content-Type")))
        self.assertEqual(json.loads(body), doc)
        self.assertEqual([2, 1], [p["id"] for p in doc["passes"]], "the kept passes, newest first")
        self.assertEqual([table_row(p) for p in doc["passes"]], shown["rows"])
        self.assertEqual('ZKUŠEBNÍ "A", B', doc["passes"][1]["satellite"])
        self.assertEqual(["–"] * 6 + ["0"], shown["rows"][0][3:], "the silent pass is not known, not perfect")
        self.assertIsNone(doc["passes"][0]["mean_error_deg"])

    def test_pass_pictures_are_drawn_for_the_pass_under_way_and_a_pass_clicked(self):
        current = self.passes_current["current"]
        self.assertTrue(current["title"].startswith("Probíhající přelet: PAGE SAT"), current["title"])
        self.assertGreater(current["blue"], 50, "the satellite's path is drawn")
        self.assertGreater(current["red"], 20, "the error is drawn")
        self.assertGreater(current["errors"], 2)
        chosen = self.passes_chosen
        self.assertIsNotNone(chosen, "the clicked pass was shown")
        status, _, body = self.pass_one
        self.assertEqual(200, status)
        samples = json.loads(body)["samples"]
        self.assertEqual([list(s) for s in KEPT_SAMPLES], samples)
        self.assertEqual(2 * len(samples), chosen["chosen"]["polar"], "both paths, every sample")
        self.assertEqual(len(samples), chosen["chosen"]["errors"])
        self.assertGreater(chosen["chosen"]["blue"], 50)
        self.assertGreater(chosen["chosen"]["red"], 20)
        self.assertEqual("Vybraný přelet: ZKUŠEBNÍ \"A\", B, 2026-01-02 03:04:05 – 2026-01-02 03:14:05",
                         chosen["chosen"]["title"])

    def test_the_pass_under_way_at_shutdown_is_logged_and_kept(self):
        self.assertRegex(self.log, r"\r\nPASS: PAGE SAT \d{4}-\d\d-\d\d [\d:]+ - [\d:]+ \(\d+ s\), zaznamu \d+, "
                                   r"chybi \d+; chyba prumer [\d.]+ st, max [\d.]+ st, do 3 st [\d.]+ %, do 10 st "
                                   r"[\d.]+ %; rozjezdy motoru az \d+, el \d+; ujeto [\d.]+ st"
                                   r"(; nabeh \d+ s, antena [^.\r]+)?\.\r\n")
        self.assertEqual(["pass_000001.csv", "pass_000002.csv", "pass_000003.csv"], self.samples_files)
        self.assertEqual(1, len(self.month_files))
        with open(self.month_files[0], encoding="utf-8", newline="") as f:
            lines = f.read().split("\r\n")
        # A month file begun now has the lead-in's two columns (the kept passes above are older files).
        self.assertEqual(PASS_HEADER + ",lead_in_s,aos_offset_deg", lines[0])
        self.assertEqual(["3", "PAGE SAT"], lines[1].split(",")[:2])

    def test_no_sanitizer_report(self):
        self.assertEqual([], self.st.sanitizer_reports())

    def test_a_page_refused_its_event_stream_says_why_and_comes_alive(self):
        self.assertLessEqual(self.crowded["streams"], 4, "an address holds at most four streams")
        said = self.crowded["said"]
        self.assertIsNotNone(said, "the second tab showed nothing")
        self.assertEqual([True, False], said[:2], "it says the page is crowded out, not that the console is gone")
        self.assertIn("příliš mnoho stránek stanice", said[2])
        self.assertTrue(self.crowded["alive"], "the second tab took a stream once one was free")

    def test_page_says_when_the_console_is_stopped(self):
        self.assertIsNotNone(self.gone_after, "the page noticed")
        self.assertEqual("Konzole neběží: spojení se stanicí je přerušeno.", self.gone_text)


class HeadlessStationPage(StationPage):
    """The headless console, with no display at all."""
    HEADLESS = True
    OPTIONS = ("--headless",)


if __name__ == "__main__":
    h.main()
