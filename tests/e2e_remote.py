#!/usr/bin/env python3
"""Remote operation end to end: a users file made by `zendro --passwd`, the
station page over HTTPS with a test CA made here by openssl (curl --cacert),
a login whose cookie carries its flags, a park that reaches the RCU2 stand-in
as a position frame, manual operation refused by the headless console, every
command on record, refusals that reach nothing, the lockout,
a bad TLS pair that ends start-up, and renewed files loaded on SIGHUP."""
import json
import os
import signal
import subprocess
import time
import unittest

import e2e_harness as h


def openssl(*args, cwd):
    subprocess.run(["openssl"] + list(args), cwd=cwd, check=True, capture_output=True)


def make_pair(folder, name, ca_name):
    """A CA and a certificate for 127.0.0.1 signed by it: <name>.crt/.key, <ca_name>.crt."""
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_name + ".key", "-out",
            ca_name + ".crt", "-days", "2", "-subj", "/CN=" + ca_name, cwd=folder)
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".csr",
            "-subj", "/CN=127.0.0.1", cwd=folder)
    with open(os.path.join(folder, name + ".ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\n")
    openssl("x509", "-req", "-in", name + ".csr", "-CA", ca_name + ".crt", "-CAkey", ca_name + ".key",
            "-CAcreateserial", "-out", name + ".crt", "-days", "2", "-extfile", name + ".ext", cwd=folder)


class Remote(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.st = st = h.Station(h.BUILD_DIR, "zendro-remote-", headless=True)
        make_pair(st.dir, "server", "ca")
        make_pair(st.dir, "renewed", "ca2")
        cls.users = st.path("Users.cfg")
        for name, role in (("op", "operator"), ("view", "viewer")):
            subprocess.run([st.tool("zendro"), "--passwd", name, "--role", role, "--users", cls.users],
                           input=b"correct horse\n", check=True, capture_output=True)
        cls.link, cls.trace_path = st.path("rcu2"), st.path("trace.txt")
        st.start_sim("rcu2sim", cls.link, cls.trace_path)
        cls.socket_path = st.path("tracking.sock")
        cls.cert, cls.key = st.path("server.crt"), st.path("server.key")
        cls.console = st.start_console("/N", "/P" + st.path("journal"), "/S" + cls.socket_path, "/D" + cls.link,
                                       "/W127.0.0.1:0", "/U" + cls.users, "/K%s,%s" % (cls.cert, cls.key))
        cls.port = st.logged_port(r"HTTP: stránka stanice na https://127\.0\.0\.1:(\d+)/ \(s prihlasenim\)", 30)
        if not cls.port:
            st.stop_all()
            raise AssertionError("no HTTPS page: %r" % st.log_text()[-2000:])
        st.wait_until_up(cls.console, cls.socket_path, cls.trace_path)

    @classmethod
    def tearDownClass(cls):
        cls.st.stop_all()
        cls.st.remove_unless_kept()

    def curl(self, path, body=None, ca="ca.crt", headers=(), jar=None, source="127.0.0.1"):
        """(status, headers text, body) of an HTTPS request from `source`, checked against `ca`."""
        argv = ["curl", "-s", "-D", "-", "--max-time", "20", "--cacert", self.st.path(ca), "--interface", source]
        if jar:
            argv += ["-b", jar, "-c", jar]
        for hd in headers:
            argv += ["-H", hd]
        if body is not None:
            argv += ["-H", "Content-Type: application/json", "--data-binary", body]
        out = subprocess.run(argv + ["https://127.0.0.1:%d%s" % (self.port, path)], capture_output=True)
        text = out.stdout.decode("utf-8", "replace")
        head, _, rest = text.partition("\r\n\r\n")
        status = int(head.split()[1]) if head.startswith("HTTP/") else 0
        return status, head, rest

    def login(self, user, jar):
        status, head, body = self.curl("/api/login", json.dumps({"user": user, "password": "correct horse"}),
                                       jar=jar)
        self.assertEqual(status, 200, body)
        return head, json.loads(body)

    def test_operator_steers_over_https_and_every_command_is_on_record(self):
        jar = self.st.path("op.jar")
        head, doc = self.login("op", jar)
        cookie = [line for line in head.split("\r\n") if line.lower().startswith("set-cookie:")][0]
        self.assertRegex(cookie, r"zendro_session=[0-9a-f]{64}; HttpOnly; SameSite=Strict; Path=/; Secure")
        self.assertEqual(doc["role"], "operator")
        csrf = ["X-CSRF-Token: " + doc["csrf"]]
        origin = ["Origin: https://127.0.0.1:%d" % self.port]
        self.assertEqual(self.curl("/api/command", '{"command": "target", "azimuth": 100, "elevation": 30}',
                                   headers=csrf, jar=jar)[0], 409)
        # The headless console runs in automatic operation only.
        status, _, body = self.curl("/api/command", '{"command": "manual"}', headers=csrf + origin, jar=jar)
        self.assertEqual((status, json.loads(body)["error"]),
                         (409, "the headless console runs in automatic operation only"))
        t = time.monotonic()
        self.assertEqual(self.curl("/api/command", '{"command": "park"}', headers=csrf + origin, jar=jar)[0], 200)
        self.assertTrue(h.wait_for(lambda: [p for p in h.positions(h.read_trace(self.trace_path))
                                            if p[0] >= t - 0.5 and p[2] == 900], 10),
                        "no position frame at the zenith for the page's park")
        refused = [
            ('{"command": "automatic"}', ["X-CSRF-Token: 00"], 403),
            ('{"command": "automatic"}', csrf + ["Origin: https://evil.example"], 403),
            ('{"command": "target", "azimuth": 400, "elevation": 10}', csrf, 400),
            ('{"command": "automatic", "pad": "%s"}' % ("x" * 5000), csrf, 400),
        ]
        for body, headers, status in refused:
            self.assertEqual(self.curl("/api/command", body, headers=headers, jar=jar)[0], status, body[:60])
        self.assertEqual(self.curl("/api/command", '{"command": "automatic"}', headers=csrf, jar=jar)[0], 200)
        self.assertEqual(self.curl("/api/logout", "", jar=jar)[0], 200)
        self.assertEqual(self.curl("/api/command", '{"command": "manual"}', headers=csrf, jar=jar)[0], 401)
        log = self.st.log_text()
        self.assertIn("CMD: uzivatel op z 127.0.0.1: park : ok", log)
        self.assertIn("CMD: uzivatel op z 127.0.0.1: manual : 409 the headless console runs in automatic", log)
        self.assertIn("CMD: uzivatel op z 127.0.0.1: automatic : 403 refused", log)
        self.assertIn("CMD: uzivatel op z 127.0.0.1: - : 400 body too large", log)
        year = time.strftime("%Y", time.gmtime())
        path = self.st.path("journal", year, "%s_%s_commands.csv" % (year, time.strftime("%m", time.gmtime())))
        with open(path, "rb") as f:
            lines = f.read().split(b"\r\n")
        self.assertEqual(lines[0], b"time_utc,user,address,command,values,result")
        for tail in (b",op,127.0.0.1,park,,ok", b",op,127.0.0.1,-,,400 body too large (over 4 KiB)"):
            self.assertTrue(any(line.endswith(tail) for line in lines), (tail, lines))

    def test_a_viewer_gets_403_and_guessing_gets_429(self):
        jar = self.st.path("view.jar")
        _, doc = self.login("view", jar)
        self.assertEqual(self.curl("/api/command", '{"command": "manual"}', headers=["X-CSRF-Token: " + doc["csrf"]],
                                   jar=jar)[0], 403)
        wrong = json.dumps({"user": "nobody", "password": "wrong password"})
        # From an address of its own, so that its lock leaves the other tests' logins alone.
        for _ in range(5):
            self.assertEqual(self.curl("/api/login", wrong, source="127.0.0.9")[0], 401)
        status, head, _ = self.curl("/api/login", wrong, source="127.0.0.9")
        self.assertEqual(status, 429)
        self.assertIn("Retry-After: 60", head)
        self.assertIn("AUTH: uzivatel nobody zablokovan na 60 s", self.st.log_text())
        self.assertRegex(self.curl("/metrics")[2], r"zendro_web_login_failures_total [5-9]")

    def test_renewed_files_are_loaded_on_sighup(self):
        self.assertEqual(self.curl("/api/status")[0], 200)
        self.assertEqual(self.curl("/api/status", ca="ca2.crt")[0], 0, "the old certificate is not the new CA's")
        for suffix in ("crt", "key"):
            os.replace(self.st.path("renewed." + suffix), self.st.path("server." + suffix))
        os.kill(self.console.proc.pid, signal.SIGHUP)
        self.assertTrue(h.wait_for(lambda: self.curl("/api/status", ca="ca2.crt")[0] == 200, 20),
                        self.st.log_text()[-1500:])
        # The log is written by a thread of its own: its line may come a little after the answer.
        self.assertTrue(h.wait_for(lambda: "HTTP: soubory TLS nacteny znovu." in self.st.log_text(), 10),
                        self.st.log_text()[-1500:])


class BadPair(unittest.TestCase):
    def test_a_key_of_another_certificate_ends_start_up(self):
        st = h.Station(h.BUILD_DIR, "zendro-badpair-", headless=True)
        try:
            make_pair(st.dir, "a", "ca")
            make_pair(st.dir, "b", "cb")
            for pair, said in (("%s,%s" % (st.path("a.crt"), st.path("b.key")), "the key is not the certificate's"),
                               ("%s,%s" % (st.path("a.crt"), st.path("none.key")), "No such file")):
                console = st.start_console("/N", "/D" + st.path("nothing"), "/W127.0.0.1:0", "/K" + pair)
                self.assertTrue(h.wait_for(lambda: not console.running(), 20))
                self.assertIn("MAIN: soubory TLS stranky stanice /K nelze pouzit: ", st.log_text())
                self.assertIn(said, st.log_text())
        finally:
            st.stop_all()
            st.remove_unless_kept()


if __name__ == "__main__":
    h.main()
