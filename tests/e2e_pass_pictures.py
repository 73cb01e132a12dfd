"""The station page's pass pictures in Debian's chromium tell the truth: the
largest error of a pass is drawn inside the error picture's axis, not along
its top, a pass fed with a lead-in (records of the satellite below the
horizon before it rises) is shown from the rise to the set, and during a
lead-in the sky plot already shows the part of the coming pass that is up.

    /usr/bin/python3 tests/e2e_pass_pictures.py --build-dir build [-v]
"""
import json
import math
import os
import socket
import struct
import sys
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_harness as h  # noqa: E402
from browser import Browser  # noqa: E402
from e2e_hostile_input import RECORD_SIZE, message, record  # noqa: E402
from e2e_station_page import PASS_HEADER, SAMPLES_HEADER  # noqa: E402

RECORD_GAP_S = 0.25
LEAD_IN_S = 3.0
# A kept pass whose antenna turned the long way round: 165 deg off at worst.
BIG_ERRORS = [1.0, 2.0, 40.0, 120.0, 165.0, 90.0, 10.0, 2.0]
BIG_PASS = ("1,LONG WAY,2026-01-02 03:04:05,2026-01-02 03:04:09,4.0,16,0,8,8,0.2500,0.3750,53.75,165.00,9,5,4,"
            "300.0,120.0,80.00")

# The error picture of a view: the scale its script chose, and the top row of
# the antenna's red line against the axis's frame (top 8, bottom h - 22).
READ_ERRORS = """
var c = document.querySelector('#' + arguments[0] + ' canvas.errors');
var d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data, top = -1;
for (var y = 0; y < c.height && top < 0; y++)
  for (var x = 41; x < c.width - 9; x++) {
    var i = 4 * (y * c.width + x);
    if (d[i + 3] > 100 && d[i] > 170 && d[i + 1] < 60 && d[i + 2] < 60) { top = y; break; }
  }
return {pass: document.getElementById(arguments[0]).dataset.pass, scale: Number(c.dataset.scaleDeg || 0),
        top: top, height: c.height};
"""


# The track's pixels on the sky plot within this share of the horizon's radius
# of its centre (the strip below the plot is 10 px high).
COUNT_TRACK_NEAR_ZENITH = """
var c = document.getElementById('sky'), w = c.width, h = c.height - 10;
var d = c.getContext('2d').getImageData(0, 0, w, h).data, n = 0, r = arguments[0] * 0.46 * w;
for (var y = 0; y < h; y++)
  for (var x = 0; x < w; x++) {
    var i = 4 * (y * w + x);
    if (Math.hypot(x - w / 2, y - h / 2) < r && d[i] > 230 && d[i + 1] > 100 && d[i + 1] < 156 && d[i + 2] < 40) n++;
  }
return n;
"""


def lead_in_record():
    """A record of a satellite 3 deg below the horizon whose future track stays
    below for its first 20 points, then rises to 80 deg and sets (colour
    0x0080FF, orange on the plot)."""
    future = [(100.0, -3.0)] * 20
    future += [(100.0 + 6 * k, 10.0 + 70.0 * math.sin(math.pi * k / 29)) for k in range(30)]
    past = [(100.0, -3.0)] * 50
    points = b"".join(struct.pack("<dd", az * 1000.0, el * 1000.0) for az, el in future + past)
    data = b"COMING SAT".ljust(56, b"\0") + struct.pack("<ddd", 100.0, -3.0, 1000.0) + bytes(16)
    data += points + struct.pack("<I", 0x0080FF)
    assert len(data) == RECORD_SIZE
    return data


def kept_big_pass():
    rows = [PASS_HEADER + ",lead_in_s,aos_offset_deg", BIG_PASS, SAMPLES_HEADER]
    rows += ["%.3f,100.00,%.2f,100.0,5.0,%.2f" % (0.5 * i, 5.0 + i, e) for i, e in enumerate(BIG_ERRORS)]
    return "\r\n".join(rows) + "\r\n"


def local_text(unix_s):
    return time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(unix_s))


class PassPictures(h.BrowserStation):
    PREFIX = "zendro-pictures-"

    @classmethod
    def run_station(cls):
        st = cls.st
        journal = st.path("journal")
        os.makedirs(os.path.join(journal, "passes"))
        st.write(os.path.join("journal", "passes", "pass_000001.csv"), kept_big_pass())
        link, trace = st.path("rcu2"), st.path("trace.txt")
        st.start_sim("rcu2sim", link, trace)
        socket_path = st.path("tracking.sock")
        cls.console = st.start_console("--headless", "/P" + journal, "/S" + socket_path, "/D" + link,
                                       "/W127.0.0.1:0")
        cls.port = st.logged_port(r"HTTP: stránka stanice na http://127\.0\.0\.1:(\d+)/\r\n", 30)
        if not cls.port:
            raise AssertionError("the console did not listen")
        st.wait_until_up(cls.console, socket_path, trace)
        cls.rise, cls.set = cls.fly(socket_path)
        cls.passes = h.wait_for(lambda: (lambda d: d if len(d["passes"]) == 2 else None)(cls.api("/api/passes")), 15)
        cls.samples = cls.api("/api/passes/2")["samples"] if cls.passes else []
        cls.browser = b = Browser(1280, 1320)
        b.driver.get("http://127.0.0.1:%d/" % cls.port)
        cls.views = {}
        for pass_id in (1, 2):
            # The table fills after the page's first event: the row is clicked once it is there.
            h.wait_for(lambda: b.driver.execute_script(
                "var r = document.querySelector('#passes tbody tr[data-id=\"%d\"]');"
                " if (r) r.click(); return !!r;" % pass_id), 15)
            cls.views[pass_id] = h.wait_for(lambda: (lambda v: v if v["pass"] == str(pass_id) else None)(
                b.driver.execute_script(READ_ERRORS, "pass-chosen")), 15)

        cls.coming_track_pixels = cls.watch_lead_in(socket_path)

    @classmethod
    def watch_lead_in(cls, socket_path):
        """Sends a lead-in's records until the sky plot shows the coming pass's
        track near the zenith; answers how many of its pixels are there (at
        most 15 s later)."""
        out = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        data = message(lead_in_record())
        pixels = [0]

        def shown():
            out.sendto(data, socket_path)  # keeps the record from ageing
            pixels[0] = cls.browser.driver.execute_script(COUNT_TRACK_NEAR_ZENITH, 0.4)
            return pixels[0] >= 20

        h.wait_for(shown, 15, step=0.25)
        out.sendto(message(record(0.0, -90.0, name=b"")), socket_path)
        out.close()
        return pixels[0]

    @classmethod
    def api(cls, path):
        with urllib.request.urlopen("http://127.0.0.1:%d%s" % (cls.port, path), timeout=10) as r:
            return json.loads(r.read())

    @classmethod
    def fly(cls, socket_path):
        """A lead-in below the horizon, then a pass whose satellite jumps to the
        far side of the sky, then a record after the set and "no satellite".
        Answers the wall-clock times of the rise and the set records."""
        out = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        rise = set_at = None
        steps = [(-3.0, 100.0)] * int(LEAD_IN_S / RECORD_GAP_S)
        steps += [(2.0 + i, 100.0) for i in range(8)] + [(20.0, 280.0)] * 8 + [(1.0, 280.0), (-2.0, 280.0)]
        for el, az in steps:
            now = time.time()
            out.sendto(message(record(az, el, name=b"PICTURE SAT", track=(az, el))), socket_path)
            if el > 0:
                rise = rise or now
                set_at = now
            time.sleep(RECORD_GAP_S)
        for _ in range(3):
            out.sendto(message(record(0.0, -90.0, name=b"")), socket_path)
            time.sleep(RECORD_GAP_S)
        out.close()
        return rise, set_at

    def test_the_largest_error_is_drawn_inside_the_axis(self):
        for pass_id in (1, 2):
            view = self.views[pass_id]
            figures = next(p for p in self.passes["passes"] if p["id"] == pass_id)
            with self.subTest(pass_id=pass_id, view=view, max_error=figures["max_error_deg"]):
                self.assertIsNotNone(view)
                self.assertGreater(figures["max_error_deg"], 45.0, "an error past the old 45 deg scale")
                self.assertGreaterEqual(view["scale"], figures["max_error_deg"])
                # The peak's row: the frame runs from 8 to height - 22.
                expected = (view["height"] - 22) - (view["height"] - 30) * figures["max_error_deg"] / view["scale"]
                self.assertGreater(view["top"], 9, "the line does not run along the frame's top")
                self.assertLess(abs(view["top"] - expected), 4)

    def test_a_pass_runs_from_the_rise_to_the_set_and_reports_its_lead_in(self):
        p = next(p for p in self.passes["passes"] if p["id"] == 2)
        self.assertEqual("PICTURE SAT", p["satellite"])
        self.assertIn(p["aos"], (local_text(self.rise - 1), local_text(self.rise), local_text(self.rise + 1)))
        self.assertIn(p["los"], (local_text(self.set - 1), local_text(self.set), local_text(self.set + 1)))
        self.assertLess(abs(p["duration_s"] - (self.set - self.rise)), 0.5)
        self.assertLess(abs(p["lead_in_s"] - LEAD_IN_S), 0.6)
        samples = self.samples
        self.assertTrue(samples, "samples from the rise on")
        self.assertTrue(all(s[2] > 0 for s in samples[:-1]), "no sample of the lead-in: %r" % samples[:3])

    def test_during_a_lead_in_the_sky_plot_shows_the_part_of_the_coming_pass_that_is_up(self):
        self.assertGreaterEqual(self.coming_track_pixels, 20,
                                "the coming pass's track near the zenith while the satellite is below the horizon")

if __name__ == "__main__":
    h.main()
