"""The day plan on the station page: the headless console with /W on a port
the system picks, the RCU2 simulator, and plans sent on the tracking socket,
read back through /api/schedule and /metrics and seen in Debian's chromium.

    /usr/bin/python3 tests/e2e_plan_page.py --build-dir build [-v]

One run in setUpClass: a sender of records only (as trackfeed was before it
sent plans) is tracked while the page has no plan; a plan of our own, with
times around now, is drawn; bad plans change nothing; last trackfeed flies
real satellites, and what the console serves is what trackfeed --plan --json
prints. With ZENDRO_PAGE_PICTURE set to a file name the page is photographed
into it.
"""
import json
import os
import re
import socket
import struct
import subprocess
import sys
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_harness as h  # noqa: E402
from browser import Browser  # noqa: E402

SENDER_CLASS = b"Velkor_Trakmo_Window_Class"
PLAN_KIND = 0x504C414E
ENTRY = struct.Struct("<56siiddddd B7x 144s")
EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "satellites.tle")
QTH = "50.0755,14.4378,300"
AT = "2026-01-05 10:20:00"  # the ISS is under way

READ_TIMELINE = """
var svg = document.getElementById('plan');
var rect = function (r) { return {x: Number(r.getAttribute('x')), width: Number(r.getAttribute('width')),
  cls: r.getAttribute('class'), norad: r.dataset.norad, title: r.querySelector('title') ?
  r.querySelector('title').textContent : null, fill: getComputedStyle(r).fill, stroke: getComputedStyle(r).stroke}; };
var now = svg.querySelector('line.now');
return {rows: Array.prototype.map.call(svg.querySelectorAll('g.row'), function (g) {
          return {name: g.dataset.satellite, passes: Array.prototype.map.call(
            g.querySelectorAll('rect.chosen, rect.dropped'), rect)}; }),
        now: now ? Number(now.getAttribute('x1')) : null, width: Number(svg.getAttribute('width')),
        text: svg.textContent};
"""


def iso(t):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(int(t + 0.5)))


def plan_passes(now):
    """(name, norad, aos, los, chosen, start, end, priority, max_elevation, reason) around `now`."""
    return [("NOAA 19", 33591, now - 300, now + 300, True, now - 290, now + 300, 50, 41.2, ""),
            ("NOAA 19", 33591, now + 7200, now + 7800, True, now + 7210, now + 7800, 50, 12.0, ""),
            ("METEOR-M2 3", 57166, now + 7300, now + 7700, False, 0, 0, 20, 8.5, "overlaps NOAA 19 #33591"),
            ("ISS (ZARYA)", 25544, now + 5 * 3600, now + 5 * 3600 + 540, True, now + 5 * 3600,
             now + 5 * 3600 + 540, 90, 63.4, ""),
            ("METOP-B", 38771, now + 20 * 3600, now + 20 * 3600 + 600, True, now + 20 * 3600,
             now + 20 * 3600 + 600, 10, 30.0, "")]


def plan_datagram(passes, now, count=None, cut=0):
    entries = b"".join(ENTRY.pack(n.encode(), norad, prio, aos, los, start, end, el, int(chosen), reason.encode())
                       for n, norad, aos, los, chosen, start, end, prio, el, reason in passes)
    data = struct.pack("<IIIIdd", 1, len(passes) if count is None else count, len(passes), 0, now, now + 86400)
    data = (data + entries)[:len(data) + len(entries) - cut]
    return SENDER_CLASS.ljust(256, b"\0") + struct.pack("<II", PLAN_KIND, len(data)) + data


def expected_document(passes):
    return {"passes": [{"satellite": n, "norad": norad, "aos": iso(aos), "los": iso(los), "max_elevation": el,
                        "priority": prio, "chosen": chosen, "start": iso(start) if chosen else None,
                        "end": iso(end) if chosen else None, "reason": reason}
                       for n, norad, aos, los, chosen, start, end, prio, el, reason in passes]}


def http_json(port, target):
    with urllib.request.urlopen("http://127.0.0.1:%d%s" % (port, target), timeout=10) as r:
        return json.loads(r.read().decode("utf-8"))


def metric(port, name):
    with urllib.request.urlopen("http://127.0.0.1:%d/metrics" % port, timeout=10) as r:
        m = re.search(r"^%s (\S+)$" % name, r.read().decode("utf-8"), re.M)
    return m and m.group(1)


class PlanPage(h.BrowserStation):
    PREFIX = "zendro-plan-"
    HEADLESS = True

    @classmethod
    def send(cls, datagram):
        with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as s:
            s.sendto(datagram, cls.socket_path)

    @classmethod
    def satellite_name(cls):
        try:
            return http_json(cls.port, "/api/status")["satellite"]["name"]
        except (OSError, ValueError, KeyError):
            return None

    @classmethod
    def run_station(cls):
        st = cls.st
        link, trace = st.path("rcu2"), st.path("trace.txt")
        st.start_sim("rcu2sim", link, trace, "--speed", "100")
        cls.socket_path = st.path("tracking.sock")
        console = st.start_console("/S" + cls.socket_path, "/D" + link, "/W127.0.0.1:0", "--headless")
        cls.port = st.logged_port(r"HTTP: stránka stanice na http://127\.0\.0\.1:(\d+)/\r\n", 30)
        if not cls.port:
            raise AssertionError("the console did not listen: %r" % console.stderr_bytes()[-2000:])
        cls.records_only(st)
        cls.own_plan()
        cls.trackfeed_plan(st)

    @classmethod
    def records_only(cls, st):
        """A simulated pass: records and never a plan."""
        old = st.start("records", [st.tool("trackfeed"), "--socket", cls.socket_path, "--duration", "600",
                                   "--rate", "250", "--name", "OLD FEED"])
        cls.old_tracked = h.wait_for(lambda: cls.satellite_name() == "OLD FEED", 20)
        cls.old_schedule = http_json(cls.port, "/api/schedule")
        cls.old_next = metric(cls.port, "zendro_next_pass_start_timestamp_seconds")
        old.stop()

    @classmethod
    def own_plan(cls):
        now = time.time()
        cls.passes = plan_passes(now)
        cls.send(plan_datagram(cls.passes, now))
        cls.schedule = h.wait_for(lambda: (lambda d: d if d["passes"] else None)(http_json(cls.port, "/api/schedule")),
                                  15)
        cls.next_start = h.wait_for(lambda: metric(cls.port, "zendro_next_pass_start_timestamp_seconds") != "NaN"
                                    and metric(cls.port, "zendro_next_pass_start_timestamp_seconds"), 15)
        cls.browser = b = Browser(1280, 900)
        b.driver.get("http://127.0.0.1:%d/" % cls.port)
        cls.timeline = h.wait_for(lambda: (lambda r: r if r["rows"] else None)(b.driver.execute_script(READ_TIMELINE)),
                                  15)
        if os.environ.get("ZENDRO_PAGE_PICTURE"):
            b.driver.execute_script("document.getElementById('planbox').scrollIntoView();")
            b.driver.save_screenshot(os.environ["ZENDRO_PAGE_PICTURE"])
        cls.errors = b.console_errors()
        # Bad plans: a count its bytes do not hold, a cut one, garbage longer than any plan.
        bad = [plan_datagram(cls.passes, now, count=9), plan_datagram(cls.passes, now, cut=1),
               SENDER_CLASS.ljust(256, b"\0") + struct.pack("<II", PLAN_KIND, 60000) + os.urandom(60000)]
        for d in bad:
            cls.send(d)
        cls.refused = h.wait_for(lambda: metric(cls.port, "zendro_plan_messages_refused_total") == "2", 15)
        cls.after_bad = http_json(cls.port, "/api/schedule")

    @classmethod
    def trackfeed_plan(cls, st):
        """trackfeed from element sets: it tracks, and its plan is served as it prints it."""
        args = ["--tle", EXAMPLES, "--qth", QTH, "--at", AT]
        printed = subprocess.run([st.tool("trackfeed"), "--plan", "24", "--json"] + args, capture_output=True,
                                 timeout=60, check=True)
        cls.printed = json.loads(printed.stdout.decode("utf-8"))
        st.start("trackfeed", [st.tool("trackfeed"), "--socket", cls.socket_path, "--rate", "250"] + args)
        cls.feed_tracked = h.wait_for(lambda: (cls.satellite_name() or "").startswith("ISS (ZARYA)"), 30)
        cls.served = h.wait_for(lambda: (lambda d: d if d == cls.printed else None)(
            http_json(cls.port, "/api/schedule")), 30) or http_json(cls.port, "/api/schedule")

    def test_a_sender_of_records_only_is_tracked_and_the_page_has_no_plan(self):
        self.assertTrue(self.old_tracked)
        self.assertEqual({"passes": []}, self.old_schedule)
        self.assertEqual("NaN", self.old_next)

    def test_the_schedule_and_the_metric_are_the_plan_sent(self):
        self.assertEqual(expected_document(self.passes), self.schedule)
        self.assertAlmostEqual(float(self.next_start), self.passes[1][5], delta=0.001)

    def test_the_timeline_has_a_row_per_satellite_of_the_next_12_hours(self):
        self.assertEqual([], self.errors)
        t = self.timeline
        self.assertEqual(["NOAA 19 #33591", "METEOR-M2 3 #57166", "ISS (ZARYA) #25544"], [r["name"] for r in t["rows"]])
        noaa, meteor, iss = t["rows"]
        self.assertEqual(["chosen underway", "chosen"], [p["cls"] for p in noaa["passes"]])
        self.assertEqual(["chosen"], [p["cls"] for p in iss["passes"]])
        for p in noaa["passes"] + iss["passes"]:
            self.assertNotEqual("none", p["fill"])
        self.assertNotEqual(noaa["passes"][0]["fill"], noaa["passes"][1]["fill"], "the pass under way stands out")
        dropped = meteor["passes"]
        self.assertEqual(1, len(dropped))
        self.assertEqual("dropped", dropped[0]["cls"])
        self.assertEqual("overlaps NOAA 19 #33591", dropped[0]["title"])
        self.assertNotEqual("none", dropped[0]["stroke"])
        # The now line runs through the pass under way, half an hour from the left of the hours.
        under = noaa["passes"][0]
        self.assertLess(under["x"], t["now"])
        self.assertLess(t["now"], under["x"] + under["width"])
        self.assertLess(t["now"], t["width"] / 2)

    def test_bad_plans_change_nothing(self):
        self.assertTrue(self.refused, "the cut and the miscounted plan were refused; the garbage never came")
        self.assertEqual(self.schedule, self.after_bad)

    def test_trackfeed_tracks_and_its_plan_is_served_as_it_prints_it(self):
        self.assertTrue(self.feed_tracked)
        self.assertGreater(len(self.printed["passes"]), 10)
        self.assertEqual(self.printed, self.served)


if __name__ == "__main__":
    h.main()
