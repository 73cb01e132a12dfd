"""trackfeed fetching element sets (--tle-url) from an HTTPS server of the
test's own on 127.0.0.1 (Python's http.server, a certificate made for the
run with openssl): a 200 then the cache, a restart inside the period, 304 to
a conditional request, 403 with and without a cache, a server that hangs,
bodies that are not element sets, and new elements taken up at the next pass.
TRACKFEED_TEST_FETCH shortens the period and the bound of a request for
these URLs on 127.0.0.1.

    /usr/bin/python3 tests/trackfeed_fetch.py --build-dir build [-v] [Fetch.test_...]
"""
import fcntl
import hashlib
import http.server
import json
import os
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_harness as h  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = "build"
QTH = "50.0755,14.4378,300"
MID_PASS = "2026-12-21 15:06:10"  # the space station is up over the station (15:02:49 to 15:09:31 above 10 deg)


def element_sets(name="ISS (ZARYA)"):
    """The example satellites as OMM JSON, the station's under `name`."""
    text = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "orbit_reference.py"), "omm-export",
                           os.path.join(HERE, "..", "examples", "satellites.tle"), "json"],
                          check=True, capture_output=True, text=True).stdout
    records = json.loads(text)
    for r in records:
        if r["NORAD_CAT_ID"] == 25544:
            r["OBJECT_NAME"] = name
    return json.dumps(records).encode()


class Server:
    """HTTPS on 127.0.0.1; each request takes the next answer of `answers`
    (the last one repeats): (status, body, headers), or "hang"."""

    def __init__(self, cert, key, answers):
        self.answers = list(answers)
        self.requests = []  # (monotonic time, headers)
        self.release = threading.Event()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                server.requests.append((time.monotonic(), dict(self.headers)))
                answer = server.answers[min(len(server.requests), len(server.answers)) - 1]
                if answer == "hang":
                    server.release.wait(60)
                    return
                status, body, headers = answer
                self.send_response(status)
                for k, v in headers.items():
                    if v is not None:
                        self.send_header(k, v)
                # Content-Length: None leaves it out; the body then ends where the connection closes.
                if "Content-Length" not in headers:
                    self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.url = "https://127.0.0.1:%d/gp.php?GROUP=stations&FORMAT=json" % self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.release.set()
        self.httpd.shutdown()
        self.httpd.server_close()


def ok(body, etag='"v1"'):
    return (200, body, {"ETag": etag, "Last-Modified": "Mon, 21 Dec 2026 08:00:00 GMT"})


def names(lines):
    """The satellite of each record trackfeed printed ('' for none)."""
    return [line.split(" az ")[0] for _, line in lines if " az " in line]


class Fetch(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.certs = tempfile.mkdtemp(prefix="zendro-fetch-cert-")
        cls.cert, cls.key = os.path.join(cls.certs, "cert.pem"), os.path.join(cls.certs, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
                        "-keyout", cls.key, "-out", cls.cert], check=True, capture_output=True)
        cls.good = element_sets()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.certs)

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zendro-fetch-")
        self.cache = os.path.join(self.dir, "cache")
        self.server = None
        self.runs = 0

    def tearDown(self):
        if self.server:
            self.server.stop()
        shutil.rmtree(self.dir)

    def serve(self, *answers):
        self.server = Server(self.cert, self.key, answers)

    def start(self, *extra, period=7200, total_ms=25000, wrap=(), sat="25544"):
        self.runs += 1
        env = dict(os.environ, TRACKFEED_TEST_FETCH="%g,%d,%s" % (period, total_ms, self.cert))
        if wrap and wrap[0] == "strace":
            # The leak checker of a sanitizer build cannot run under ptrace.
            env["ASAN_OPTIONS"] = ":".join(o for o in (env.get("ASAN_OPTIONS"), "detect_leaks=0") if o)
        argv = list(wrap) + [os.path.join(BUILD, "trackfeed"), "--socket", os.path.join(self.dir, "none.sock"),
                "--tle-url", self.server.url, "--cache", self.cache, "--qth", QTH,
                "--verbose", "--rate", "50"] + (["--sat", sat] if sat else []) + list(extra)
        return h.Child("trackfeed%d" % self.runs, argv, self.dir, env=env, line_reader=True)

    def stop(self, child):
        status = child.stop()
        child.proc.stdout.close()
        err = child.stderr_bytes()
        self.assertFalse([m for m in h.SANITIZER_MARKS if m in err], err.decode(errors="replace"))
        return status

    def run_to_end(self, *extra, **settings):
        child = self.start("--at", MID_PASS, "--count", "5", *extra, **settings)
        h.wait_for(lambda: not child.running(), 30)
        status = self.stop(child)
        return status, names(child.lines), child.stderr_bytes().decode()

    def cached_files(self):
        return sorted(os.listdir(self.cache))

    def stem(self):
        """The cache's name of the server's URL, without its ending."""
        return os.path.join(self.cache, hashlib.sha256(self.server.url.encode()).hexdigest()[:32])

    def cached_copy(self):
        with open(self.stem() + ".elements", "rb") as f:
            return f.read()

    def test_200_then_the_cache_serves_and_a_restart_asks_nothing(self):
        self.serve(ok(self.good), (500, b"not again", {}))
        status, seen, err = self.run_to_end()
        self.assertEqual(0, status, err)
        self.assertEqual(["ISS (ZARYA) #25544"] * 5, seen, err)
        self.assertEqual(1, len(self.server.requests))
        self.assertNotIn("If-None-Match", self.server.requests[0][1], "nothing cached: unconditional")
        # The cache's files are named by a hash, never by the URL.
        files = self.cached_files()
        self.assertTrue(all(len(f.split(".")[0]) == 32 for f in files), files)
        self.assertFalse(any("gp.php" in f for f in files), files)
        status, seen, err = self.run_to_end()
        self.assertEqual(0, status, err)
        self.assertEqual(["ISS (ZARYA) #25544"] * 5, seen, err)
        self.assertEqual(1, len(self.server.requests), "a restart inside the period asks nothing")

    def test_304_answers_a_conditional_request_at_the_period(self):
        self.serve(ok(self.good), (304, b"", {}))
        child = self.start("--at", MID_PASS, period=1)
        h.wait_for(lambda: len(self.server.requests) >= 5, 20)
        self.stop(child)
        err = child.stderr_bytes().decode()
        requests = self.server.requests
        self.assertGreaterEqual(len(requests), 5, err)
        # At most one request a period. A request's arrival lags its start by
        # a load-dependent connection time (most for the first), so two
        # arrivals may lie closer than a period: the count over the span is
        # what the rule bounds.
        span = requests[-1][0] - requests[0][0]
        self.assertLessEqual(len(requests), span / 1.0 + 2, [t for t, _ in requests])
        for _, headers in requests[1:]:
            self.assertEqual('"v1"', headers.get("If-None-Match"))
            self.assertEqual("Mon, 21 Dec 2026 08:00:00 GMT", headers.get("If-Modified-Since"))
        self.assertIn("not modified", err)
        self.assertTrue(names(child.lines))
        self.assertEqual({"ISS (ZARYA) #25544"}, set(names(child.lines)), "the cached elements go on")

    def test_403_with_nothing_cached_ends_trackfeed_and_is_not_asked_again(self):
        self.serve((403, b"Forbidden", {}))
        for run in (1, 2):
            status, seen, err = self.run_to_end()
            self.assertEqual(1, status, err)
            self.assertEqual([], seen)
            self.assertIn("nothing cached", err)
            self.assertIn("no element sets to track", err)
            self.assertEqual(1, len(self.server.requests), "run %d" % run)
        self.assertIn("HTTP 403", err)

    def test_403_with_a_cache_is_logged_once_and_the_cache_used(self):
        self.serve(ok(self.good), (403, b"Forbidden", {}))
        child = self.start("--at", MID_PASS, period=4)
        forbidden = h.wait_for(lambda: len(self.server.requests) >= 2 and self.server.requests[1][0], 30)
        self.assertTrue(forbidden)
        # Nothing more until the next period, however long the answer took.
        h.wait_for(lambda: time.monotonic() > forbidden + 2.0, 5)
        count = len(self.server.requests)
        self.stop(child)
        err = child.stderr_bytes().decode()
        self.assertEqual(2, count, err)
        self.assertEqual(1, err.count("HTTP 403"), err)
        self.assertEqual({"ISS (ZARYA) #25544"}, set(names(child.lines)))

    def test_a_request_whose_time_cannot_be_kept_is_not_sent(self):
        self.serve(ok(self.good))
        # The state file's name taken by a folder: the time of a request cannot be written.
        stem = hashlib.sha256(self.server.url.encode()).hexdigest()[:32]
        os.makedirs(os.path.join(self.cache, stem + ".state", "x"))
        status, seen, err = self.run_to_end()
        self.assertEqual(1, status, err)
        self.assertIn("cannot write", err)
        self.assertEqual(0, len(self.server.requests), err)

    def test_the_test_settings_hold_for_127_0_0_1_alone(self):
        self.serve(ok(self.good))
        # 127.0.0.1 as the user of another host: that host is not this test's
        # server, so neither its certificate authority nor its period applies.
        self.server.url = "https://127.0.0.1:1@localhost:%d/gp.php" % self.server.httpd.server_address[1]
        status, seen, err = self.run_to_end()
        self.assertEqual(1, status, err)
        self.assertIn("no answer", err)
        self.assertEqual(0, len(self.server.requests), err)

    def test_a_server_that_hangs_is_given_up_within_the_bound(self):
        self.serve("hang")
        began = time.monotonic()
        status, seen, err = self.run_to_end(total_ms=1000)
        self.assertLess(time.monotonic() - began, 15)
        self.assertEqual(1, status, err)
        self.assertIn("no answer", err)
        self.assertIn("no element sets to track", err)
        self.assertEqual(1, len(self.server.requests))

    def test_a_lock_that_another_holds_for_long_is_waited_for_within_a_bound(self):
        self.serve(ok(self.good))
        # Another trackfeed on the cache stopped while it holds the URL's lock.
        os.makedirs(self.cache)
        stem = hashlib.sha256(self.server.url.encode()).hexdigest()[:32]
        with open(os.path.join(self.cache, stem + ".lock"), "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            began = time.monotonic()
            status, seen, err = self.run_to_end(total_ms=1000)
            self.assertLess(time.monotonic() - began, 15)
        self.assertEqual(1, status, err)
        self.assertIn("nothing cached", err)
        self.assertEqual(0, len(self.server.requests), "not asked without the lock")

    def test_a_server_that_hangs_holds_up_no_tracking_from_the_cache(self):
        self.serve(ok(self.good), "hang")
        self.assertEqual(0, self.run_to_end()[0])
        asked = self.server.requests[0][0]
        h.wait_for(lambda: time.monotonic() > asked + 1.5, 5)  # past the next run's period
        began = time.monotonic()
        status, seen, err = self.run_to_end(period=1, total_ms=20000)
        self.assertLess(time.monotonic() - began, 10, "the records did not wait for the answer")
        self.assertEqual(0, status, err)
        self.assertEqual(["ISS (ZARYA) #25544"] * 5, seen, err)
        self.assertEqual(2, len(self.server.requests))

    def test_bodies_that_are_not_element_sets_keep_the_cache(self):
        html = (200, b"<!DOCTYPE html><html><body>Try later</body></html>", {"ETag": '"html"'})
        self.serve(ok(self.good), html, (200, b"", {}), (200, self.good[:len(self.good) // 2], {}))
        child = self.start("--at", MID_PASS, period=1)
        h.wait_for(lambda: len(self.server.requests) >= 4, 30)
        self.stop(child)
        err = child.stderr_bytes().decode()
        self.assertGreaterEqual(len(self.server.requests), 4, err)
        self.assertGreaterEqual(err.count("does not read as element sets"), 3, err)
        self.assertEqual({"ISS (ZARYA) #25544"}, set(names(child.lines)))
        elements = [f for f in self.cached_files() if f.endswith(".elements")]
        self.assertEqual(1, len(elements), self.cached_files())
        with open(os.path.join(self.cache, elements[0]), "rb") as f:
            self.assertEqual(self.good, f.read())
        # A later conditional request still names the good copy, not the HTML.
        self.assertEqual('"v1"', self.server.requests[-1][1].get("If-None-Match"))

    def test_a_download_cut_short_never_replaces_the_cache(self):
        tle = open(os.path.join(HERE, "..", "examples", "satellites.tle"), "rb").read()
        csv = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "orbit_reference.py"), "omm-export",
                              os.path.join(HERE, "..", "examples", "satellites.tle"), "csv"],
                             check=True, capture_output=True).stdout
        # A 200 without Content-Length whose connection closes mid-line: in a
        # TLE line, and in the last value of a CSV row, which alone still reads.
        for layout, body, cut in (("tle", tle, tle.find(b"\n", len(tle) // 2) - 10), ("csv", csv, len(csv) - 4)):
            with self.subTest(layout):
                if self.server:
                    self.server.stop()
                shutil.rmtree(self.cache, ignore_errors=True)
                self.serve(ok(body), (200, body[:cut], {"Content-Length": None}))
                child = self.start("--at", MID_PASS, period=1)
                h.wait_for(lambda: len(self.server.requests) >= 3, 30)
                self.stop(child)
                err = child.stderr_bytes().decode()
                self.assertGreaterEqual(len(self.server.requests), 3, err)
                self.assertIn("cut short", err)
                self.assertEqual(body, self.cached_copy())
                self.assertEqual({"ISS (ZARYA) #25544"}, set(names(child.lines)))

    def test_a_file_size_limit_fails_the_write_and_tracking_goes_on(self):
        self.serve(ok(self.good), ok(element_sets("ISS (NEW)"), '"v2"'))
        limit = ["prlimit", "--fsize=%d" % (len(self.good) // 2), "--"]
        # At the start, with nothing cached: said, and no set to track.
        status, seen, err = self.run_to_end(wrap=limit)
        self.assertEqual(1, status, err)
        self.assertIn("cannot write", err)
        self.assertEqual([], [f for f in self.cached_files() if f.endswith(".new")])
        shutil.rmtree(self.cache)  # its state holds the request: the next is asked at once
        self.server.requests.clear()
        self.server.answers = [ok(self.good), ok(element_sets("ISS (NEW)"), '"v2"')]
        self.assertEqual(0, self.run_to_end()[0])
        # While tracking: the new copy cannot be written, the cached one goes on.
        child = self.start("--at", MID_PASS, period=1, wrap=limit)
        h.wait_for(lambda: len(self.server.requests) >= 3, 30)
        self.assertTrue(child.running())
        self.assertEqual(0, self.stop(child))
        err = child.stderr_bytes().decode()
        self.assertGreaterEqual(len(self.server.requests), 3, err)
        self.assertIn("cannot write", err)
        self.assertEqual({"ISS (ZARYA) #25544"}, set(names(child.lines)))
        self.assertEqual([], [f for f in self.cached_files() if f.endswith(".new")])
        self.assertEqual(self.good, self.cached_copy())

    def test_validators_that_are_not_printable_ascii_are_not_sent_back(self):
        for etag, modified in (('"a\rb"', "Mon, 21 Dec 2026 08:00:00 GMT\x1b[2J"), ('"\xe9"', "Mon,\x7f21 Dec")):
            with self.subTest(etag):
                if self.server:
                    self.server.stop()
                shutil.rmtree(self.cache, ignore_errors=True)
                self.serve((200, self.good, {"ETag": etag, "Last-Modified": modified}), (304, b"", {}))
                child = self.start("--at", MID_PASS, period=1)
                h.wait_for(lambda: len(self.server.requests) >= 2, 20)
                self.stop(child)
                self.assertGreaterEqual(len(self.server.requests), 2, child.stderr_bytes())
                self.assertNotIn("If-None-Match", self.server.requests[1][1])
                self.assertNotIn("If-Modified-Since", self.server.requests[1][1])

    def test_planted_files_in_the_cache_are_not_followed(self):
        self.serve(ok(self.good))
        os.makedirs(self.cache)
        stem = self.stem()
        victim = os.path.join(self.dir, "victim")
        with open(victim, "w") as f:
            f.write("precious")
        os.symlink(victim, stem + ".elements.new")
        for ending in ("state.new", "lock"):
            os.symlink(os.path.join(self.dir, "made-" + ending), stem + "." + ending)
        status, seen, err = self.run_to_end()
        self.assertEqual(0, status, err)
        self.assertEqual(["ISS (ZARYA) #25544"] * 5, seen, err)
        with open(victim) as f:
            self.assertEqual("precious", f.read())
        self.assertEqual(["victim"], [f for f in os.listdir(self.dir) if f.startswith(("victim", "made-"))])
        self.assertEqual(self.good, self.cached_copy())

    def test_a_cached_copy_that_cannot_be_read_is_fetched_again(self):
        # A FIFO at the copy's name (which would hold a reader forever), then a
        # damaged copy; neither has a state file.
        for plant in (lambda path: os.mkfifo(path), lambda path: open(path, "w").write("<html>oops</html>")):
            if self.server:
                self.server.stop()
            shutil.rmtree(self.cache, ignore_errors=True)
            self.serve(ok(self.good))
            os.makedirs(self.cache)
            plant(self.stem() + ".elements")
            began = time.monotonic()
            status, seen, err = self.run_to_end()
            self.assertLess(time.monotonic() - began, 20)
            self.assertEqual(0, status, err)
            self.assertEqual(["ISS (ZARYA) #25544"] * 5, seen, err)
            self.assertEqual(1, len(self.server.requests))
            self.assertNotIn("If-None-Match", self.server.requests[0][1])
            self.assertEqual(self.good, self.cached_copy())

    def test_the_cache_folder_is_synced_after_a_copy_is_renamed_into_place(self):
        self.serve(ok(self.good))
        trace = os.path.join(self.dir, "trace")
        status, seen, err = self.run_to_end(wrap=["strace", "-f", "-o", trace, "-e", "trace=openat,rename,fsync"])
        self.assertEqual(0, status, err)
        with open(trace) as f:
            calls = [line.split(None, 1)[1] for line in f if " " in line]
        renamed = [i for i, c in enumerate(calls) if c.startswith("rename(") and ".elements.new" in c]
        self.assertTrue(renamed, calls)
        folder_fds = {c.rsplit("= ", 1)[1].strip() for c in calls[renamed[0]:]
                      if c.startswith("openat(") and '"%s"' % self.cache in c and "O_DIRECTORY" in c and "= -" not in c}
        synced = [c for c in calls[renamed[0]:] if c.startswith("fsync(") and c[6:].split(")")[0] in folder_fds]
        self.assertTrue(synced, calls[renamed[0]:])

    def test_a_set_that_does_not_propagate_leaves_its_satellite_the_good_one(self):
        records = json.loads(self.good)
        records[0]["BSTAR"] = 1e308
        records[0]["OBJECT_NAME"] = "ISS (NEW)"
        self.serve(ok(self.good), ok(json.dumps(records).encode(), '"v2"'))
        self.assertEqual(0, self.run_to_end(period=0.5)[0])
        asked = self.server.requests[0][0]
        h.wait_for(lambda: time.monotonic() > asked + 1.0, 5)
        # The table asks the URL again; the new copy's station set is refused.
        child = self.start("--at", "2026-12-21 12:00:00", "--passes", "6", period=0.5, sat=None)
        h.wait_for(lambda: not child.running(), 30)
        self.assertEqual(0, self.stop(child))
        err = child.stderr_bytes().decode()
        self.assertEqual(2, len(self.server.requests), err)
        self.assertIn("ISS (NEW) #25544: refused", err)
        table = "\n".join(line for _, line in child.lines)
        self.assertIn("ISS (ZARYA) #25544", table)
        self.assertNotIn("nan", table)

    def test_a_satellite_in_two_sources_is_kept_once_with_the_newer_elements(self):
        self.serve(ok(self.good))
        # The station's set with its epoch a day earlier, under another name: its
        # passes would come some minutes off those of the newer set.
        line1 = "1 25544U 98067A   26354.50000000  .00016717  00000-0  29735-3 0  999"
        line1 += str(sum(int(c) if c.isdigit() else c == "-" for c in line1) % 10)
        old = os.path.join(self.dir, "old.tle")
        with open(old, "w") as f:
            f.write("ISS (OLDER)\n%s\n2 25544  51.6396 218.4710 0005872  41.3042  61.5427 15.49913357894239\n"
                    % line1)
        child = self.start("--tle", old, "--at", "2026-12-21 12:00:00", "--passes", "6", "--min-elev", "10")
        h.wait_for(lambda: not child.running(), 30)
        self.assertEqual(0, self.stop(child))
        table = "\n".join(line for _, line in child.lines)
        self.assertIn("13:25:59  13:32:39    0:06:40  276.1   64.0", table)
        self.assertEqual(1, table.count("13:25:59"), table)
        self.assertIn("ISS (ZARYA) #25544", table)
        self.assertNotIn("ISS (OLDER)", table)

    def test_new_elements_are_taken_up_at_the_next_pass(self):
        self.serve(ok(self.good), ok(element_sets("ISS (NEW)"), '"v2"'))
        # Eight seconds before the pass sets; the next is reached through --max-wait.
        child = self.start("--at", "2026-12-21 15:09:23", "--min-elev", "10", "--max-wait", "4", period=1)
        new = h.wait_for(lambda: "ISS (NEW) #25544" in names(child.lines), 40)
        self.stop(child)
        err = child.stderr_bytes().decode()
        self.assertTrue(new, err)
        seen = names(child.lines)
        first_gap = seen.index("")
        self.assertEqual({"ISS (ZARYA) #25544"}, set(seen[:first_gap]), "never in the middle of a pass")
        self.assertEqual({""}, set(seen[first_gap:seen.index("ISS (NEW) #25544")]))
        self.assertGreaterEqual(len(self.server.requests), 2)
        # The new elements were there before the pass ended, and were held back.
        served = self.server.requests[1][0]
        zarya_after = [t for t, line in child.lines if line.startswith("ISS (ZARYA)") and t > served + 0.5]
        self.assertTrue(zarya_after, "the second answer came after the pass: nothing shown")

    def test_elements_another_trackfeed_fetched_into_the_shared_cache_are_taken_up(self):
        self.serve(ok(self.good), (403, b"Forbidden", {}))
        self.assertEqual(0, self.run_to_end()[0])
        child = self.start("--at", "2026-12-21 15:09:23", "--min-elev", "10", "--max-wait", "4", period=3)
        self.assertTrue(h.wait_for(lambda: names(child.lines), 20), "no record")
        # Another trackfeed on the same cache asks the URL, gets new elements
        # and writes them (the state first, then the copy, each renamed into place).
        stem = os.path.join(self.cache, hashlib.sha256(self.server.url.encode()).hexdigest()[:32])
        for ending, text in (("state", b"url %s\nasked %.3f\nstatus 200\netag \"v2\"\nlast-modified \n"
                              % (self.server.url.encode(), time.time())),
                             ("elements", element_sets("ISS (NEW)"))):
            with open(stem + ".other", "wb") as f:
                f.write(text)
            os.rename(stem + ".other", stem + "." + ending)
        new = h.wait_for(lambda: "ISS (NEW) #25544" in names(child.lines), 40)
        self.stop(child)
        self.assertTrue(new, child.stderr_bytes().decode())
        self.assertNotIn("ISS (ZARYA) #25544", names(child.lines)[names(child.lines).index("ISS (NEW) #25544"):])


if __name__ == "__main__":
    if "--build-dir" in sys.argv:
        i = sys.argv.index("--build-dir")
        BUILD = os.path.abspath(sys.argv[i + 1])
        del sys.argv[i:i + 2]
    unittest.main()
