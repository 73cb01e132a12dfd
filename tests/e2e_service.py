"""The console as a service manager and a monitoring system see it, without
either: NOTIFY_SOCKET names a datagram socket of this test's own (a path for
the headless console, an abstract name for the windowed one), and /metrics
on the station page is read as a scraper reads it, checked by Prometheus's
promtool and parsed by python3-prometheus-client.

    /usr/bin/python3 tests/e2e_service.py --build-dir build [-v]
"""
import os
import re
import signal
import socket
import subprocess
import sys
import threading
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_harness as h  # noqa: E402

from prometheus_client.parser import text_string_to_metric_families  # noqa: E402

WATCHDOG_USEC = 400000  # a ping every 200 ms
METRICS_TYPE = "text/plain; version=0.0.4; charset=utf-8"
FAMILIES = {
    "zendro_link_requests": "counter", "zendro_link_responses": "counter", "zendro_link_timeouts": "counter",
    "zendro_link_restarts": "counter", "zendro_link_sent_bytes": "counter", "zendro_link_received_bytes": "counter",
    "zendro_web_reports_sent": "counter", "zendro_web_reports_failed": "counter",
    "zendro_journal_records_lost": "counter", "zendro_log_messages_lost": "counter",
    "zendro_plan_messages_refused": "counter", "zendro_next_pass_start_timestamp_seconds": "gauge",
    "zendro_link_status_valid": "gauge", "zendro_pointing_error_degrees": "gauge",
    "zendro_tracking_record_age_seconds": "gauge", "zendro_safe_mode": "gauge",
    "zendro_network_rotator_clients": "gauge", "zendro_antenna_position_degrees": "gauge",
    "zendro_antenna_target_degrees": "gauge", "zendro_build_info": "gauge",
    "zendro_last_pass_info": "gauge", "zendro_last_pass_end_timestamp_seconds": "gauge",
    "zendro_last_pass_duration_seconds": "gauge", "zendro_last_pass_mean_error_degrees": "gauge",
    "zendro_last_pass_max_error_degrees": "gauge", "zendro_last_pass_travel_degrees": "gauge",
    "zendro_last_pass_records_missed": "gauge", "zendro_last_pass_within_ratio": "gauge",
    "zendro_last_pass_motor_starts": "gauge", "zendro_web_login_failures": "counter",
    "zendro_motor_starts": "counter", "zendro_motor_reversals": "counter", "zendro_motor_run_seconds": "counter",
    "zendro_axis_travel_degrees": "counter", "zendro_maintenance_due": "gauge", "zendro_axis_held": "gauge",
}
PASS_NAME = "E2E SAT"
PASS_S = 6


class Manager:
    """The manager's end: every datagram with the time it came."""

    def __init__(self, name):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.sock.bind("\0" + name[1:] if name.startswith("@") else name)
        self.sock.settimeout(0.2)
        self.got = []
        self.running = True
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while self.running:
            try:
                self.got.append((time.monotonic(), self.sock.recv(4096).decode("utf-8")))
            except socket.timeout:
                pass

    def stop(self):
        self.running = False
        self.thread.join(5)
        self.sock.close()

    def texts(self):
        return [text for _, text in self.got]

    def states(self):
        """Every state line, in order."""
        return [line[7:] for text in self.texts() for line in text.split("\n") if line.startswith("STATUS=")]

    def pings(self):
        return [t for t, text in self.got if text == "WATCHDOG=1"]


def fetch(port, path):
    with urllib.request.urlopen("http://127.0.0.1:%d%s" % (port, path), timeout=10) as r:
        return r.status, r.headers["Content-Type"], r.read().decode("utf-8")


def families(text):
    return {f.name: f for f in text_string_to_metric_families(text)}


class ServiceRun:
    """One console with a manager's socket and the station page: what the manager
    heard up to its end, and /metrics once the RCU2's status is in."""

    def __init__(self, headless, name):
        st = self.st = h.Station(h.BUILD_DIR, "zendro-service-", headless=headless)
        self.headless = headless
        self.manager = None
        st.run(lambda: self.run(name.replace("{dir}", st.dir)))

    def run(self, name):
        st = self.st
        self.manager = Manager(name)
        st.env["NOTIFY_SOCKET"] = name
        st.env["WATCHDOG_USEC"] = str(WATCHDOG_USEC)
        link, trace = st.path("rcu2"), st.path("trace.txt")
        st.start_sim("rcu2sim", link, trace)
        options = ["/D" + link, "/S" + st.path("tracking.sock"), "/P" + st.path("journal"), "/W127.0.0.1:0"]
        self.console = st.start_console(*(["--headless"] + options if self.headless else options))
        self.port = st.logged_port(r"HTTP: stránka stanice na http://127\.0\.0\.1:(\d+)/\r\n", 30)
        if not self.port:
            raise AssertionError("no station page: %r" % self.console.stderr_bytes()[-2000:])
        ready = h.wait_for(lambda: [t for t, text in self.manager.got if text.startswith("READY=1\n")], 30)
        self.log_at_ready = st.log_text() if ready else ""
        h.wait_for(lambda: len(self.manager.pings()) >= 5, 30)
        valid = lambda: "zendro_link_status_valid 1\n" in fetch(self.port, "/metrics")[2]  # noqa: E731
        self.status_valid = h.wait_for(valid, 30)
        self.before_pass = fetch(self.port, "/metrics")[2]
        feed = st.start("trackfeed", [st.tool("trackfeed"), "--socket", st.path("tracking.sock"), "--duration",
                                      str(PASS_S), "--step", "1", "--rise-az", "100", "--max-elev", "40",
                                      "--rate", "250", "--name", PASS_NAME])
        feed.proc.wait(PASS_S + 20)
        # The pass ends when its last record ages out, 2 s later.
        info = 'zendro_last_pass_info{satellite="%s"} 1' % PASS_NAME
        h.wait_for(lambda: info in fetch(self.port, "/metrics")[2], 20)
        self.metrics = fetch(self.port, "/metrics")
        h.wait_for(lambda: "RCU2 odpovida, automaticky, bez satelitu" in self.manager.states()[1:], 10)
        self.promtool = subprocess.run(["promtool", "check", "metrics"], input=self.metrics[2],
                                       capture_output=True, text=True)
        self.version = subprocess.run([st.tool("zendro"), "--version"], capture_output=True, text=True).stdout
        self.exit_status = self.console.stop(signal.SIGTERM)
        time.sleep(0.3)  # the reader's last timeout: every datagram sent is read by now
        self.manager.stop()

    def remove(self):
        self.st.remove_unless_kept()


class Service(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.runs = {"headless": ServiceRun(True, "{dir}/notify"),
                    "windowed": ServiceRun(False, "@zendro-e2e-service-%d" % os.getpid())}

    @classmethod
    def tearDownClass(cls):
        for run in cls.runs.values():
            run.remove()

    def test_ready_comes_once_with_the_state_after_start_up(self):
        for kind, run in self.runs.items():
            ready = [text for text in run.manager.texts() if text.startswith("READY=1\n")]
            self.assertEqual(1, len(ready), kind)
            self.assertRegex(ready[0], r"^READY=1\nSTATUS=RCU2 (neodpovida|odpovida), automaticky, bez satelitu$")
            self.assertIn("MAIN: inicializace komunikace uspesna.", run.log_at_ready, kind)
            self.assertIn("HTTP: stránka stanice na", run.log_at_ready, kind)

    def test_the_running_cycle_pings_the_watchdog_until_the_end(self):
        for kind, run in self.runs.items():
            pings = run.manager.pings()
            self.assertGreaterEqual(len(pings), 5, kind)
            span = pings[-1] - pings[0]
            # Twice as many as the interval allows would mean a ping on every tick.
            self.assertLessEqual(len(pings) - 1, 2 * span / (WATCHDOG_USEC / 2e6) + 2, kind)

    def test_the_state_line_follows_the_rcu2_and_stopping_ends_it(self):
        for kind, run in self.runs.items():
            texts, states = run.manager.texts(), run.manager.states()
            self.assertIn("RCU2 odpovida, automaticky, satelit " + PASS_NAME, states, kind)
            self.assertIn("RCU2 odpovida, automaticky, bez satelitu", states[1:], kind)
            self.assertEqual("STOPPING=1\nSTATUS=ukonceni programu", texts[-1], kind)
            self.assertEqual(1, texts.count("STOPPING=1\nSTATUS=ukonceni programu"), kind)
            self.assertEqual(0, run.exit_status, kind)

    def test_metrics_pass_promtool_and_parse(self):
        for kind, run in self.runs.items():
            status, content_type, text = run.metrics
            self.assertEqual((200, METRICS_TYPE), (status, content_type), kind)
            self.assertEqual((0, "", ""), (run.promtool.returncode, run.promtool.stdout, run.promtool.stderr), kind)
            got = families(text)
            self.assertEqual(FAMILIES, {name: f.type for name, f in got.items()}, kind)
            for name, f in got.items():
                self.assertTrue(f.documentation, name)
                self.assertTrue(f.samples, name)

    def test_metrics_carry_the_running_station(self):
        for kind, run in self.runs.items():
            self.assertTrue(run.status_valid, kind)
            got = families(run.metrics[2])

            def value(name, **labels):
                return [s.value for s in got[name].samples if s.labels == labels][0]
            self.assertGreater(value("zendro_link_requests"), 5, kind)
            self.assertGreater(value("zendro_link_responses"), 5, kind)
            self.assertGreater(value("zendro_link_received_bytes"), 100, kind)
            self.assertEqual(1, value("zendro_link_status_valid"), kind)
            self.assertEqual(0, value("zendro_safe_mode"), kind)
            self.assertTrue(0 <= value("zendro_antenna_position_degrees", axis="elevation") <= 90, kind)
            version = re.fullmatch(r"zendro (\S+)\n", run.version).group(1)
            self.assertEqual(1, value("zendro_build_info", version=version), kind)

    def test_metrics_give_the_last_pass(self):
        for kind, run in self.runs.items():
            before = families(run.before_pass)
            self.assertEqual([], before["zendro_last_pass_info"].samples, kind + ": no pass yet")
            got = families(run.metrics[2])

            def value(name, **labels):
                return [s.value for s in got[name].samples if s.labels == labels][0]
            self.assertEqual(1, value("zendro_last_pass_info", satellite=PASS_NAME), kind)
            self.assertAlmostEqual(PASS_S, value("zendro_last_pass_duration_seconds"), delta=1.5, msg=kind)
            self.assertLess(abs(time.time() - value("zendro_last_pass_end_timestamp_seconds")), 60, kind)
            for axis in ("azimuth", "elevation"):
                self.assertGreaterEqual(value("zendro_last_pass_motor_starts", axis=axis), 0, kind)
            within = value("zendro_last_pass_within_ratio", half_width_degrees="10")
            self.assertTrue(0 <= within <= 1, (kind, within))


if __name__ == "__main__":
    h.main()
