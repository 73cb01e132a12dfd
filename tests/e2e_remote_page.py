#!/usr/bin/env python3
"""Remote operation in a real browser: the windowed console (offscreen) with a
users file and the station page on loopback, the RCU2 stand-in, and headless
chromium. An operator logs in, goes to manual operation, types a target and
clicks one on the sky plot (each seen as a position frame at the stand-in),
resets after the dialog's question, goes back to automatic and logs out; a
viewer sees no controls and its hand-made POST gets 403; a form that a page of
another origin posts is refused; five wrong passwords lock the user out.

    /usr/bin/python3 tests/e2e_remote_page.py --build-dir build [-v]

The tests run in the order of their names (the lockout last: it locks the
browser's address). With ZENDRO_REMOTE_PICTURE set to a path prefix the page
is photographed into <prefix>-<step>.png at each step.
"""
import json
import math
import os
import subprocess
import sys
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_harness as h  # noqa: E402
from browser import Browser  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

PASSWORD = "correct horse"
# What a form of another page can send: a text/plain body that reads as JSON.
FOREIGN_PAGE = """<!DOCTYPE html><html><body>
<form id="f" method="POST" enctype="text/plain" action="http://127.0.0.1:%d/api/command">
<input type="hidden" name='{"command": "manual", "pad": "' value='"}'></form>
<script>document.getElementById('f').submit();</script></body></html>"""


class RemotePage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.st = st = h.Station(h.BUILD_DIR, "zendro-remote-page-")
        cls.browser = None
        try:
            cls.start(st)
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def start(cls, st):
        users = st.path("Users.cfg")
        for name, role in (("op", "operator"), ("view", "viewer")):
            subprocess.run([st.tool("zendro"), "--passwd", name, "--role", role, "--users", users],
                           input=(PASSWORD + "\n").encode(), check=True, capture_output=True)
        link, cls.trace_path = st.path("rcu2"), st.path("trace.txt")
        st.start_sim("rcu2sim", link, cls.trace_path, "--speed", "100")
        socket_path = st.path("tracking.sock")
        cls.console = st.start_console("/P" + st.path("journal"), "/S" + socket_path, "/D" + link,
                                       "/W127.0.0.1:0", "/U" + users)
        cls.port = st.logged_port(r"HTTP: stránka stanice na http://127\.0\.0\.1:(\d+)/ \(s prihlasenim\)", 30)
        if not cls.port:
            raise AssertionError("no page with logins: %r" % st.log_text()[-2000:])
        st.wait_until_up(cls.console, socket_path, cls.trace_path)
        # A page of another origin (a second loopback port) with a form aimed at the station.
        cls.foreign = st.serve_reports(page=(FOREIGN_PAGE % cls.port).encode())
        cls.browser = Browser(1280, 1000)
        cls.driver = cls.browser.driver

    @classmethod
    def tearDownClass(cls):
        if cls.browser:
            cls.browser.quit()
        cls.st.stop_all()
        cls.st.remove_unless_kept()

    # ---- Helpers ----

    def url(self, path="/"):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def el(self, id_):
        return self.driver.find_element(By.ID, id_)

    def wait(self, condition, what, timeout=15):
        self.assertTrue(h.wait_for(condition, timeout), what)

    def picture(self, step):
        prefix = os.environ.get("ZENDRO_REMOTE_PICTURE")
        if prefix:
            self.driver.save_screenshot("%s-%s.png" % (prefix, step))

    def open_page(self):
        self.driver.get(self.url())
        self.wait(lambda: self.el("login").is_displayed() or self.el("session").is_displayed(),
                  "neither the login form nor a session")
        self.wait(lambda: self.el("cmd-manual").get_attribute("textContent"), "no captions from the scene")
        if self.el("session").is_displayed():
            self.logout()  # left by a test that failed

    def login(self, user, password=PASSWORD):
        for id_, value in (("user", user), ("password", password)):
            self.el(id_).clear()
            self.el(id_).send_keys(value)
        self.el("login-button").click()

    def logged_in(self, user):
        self.login(user)
        self.wait(lambda: self.el("who").text == user, "no session for " + user)
        self.assertFalse(self.el("login").is_displayed(), "the login form stays")

    def logout(self):
        self.el("logout").click()
        self.wait(lambda: self.el("login").is_displayed(), "no login form after the logout")

    def status(self):
        with urllib.request.urlopen(self.url("/api/status"), timeout=10) as r:
            return json.load(r)

    def command_shown(self, text):
        return any(text in row.text for row in self.driver.find_elements(By.CSS_SELECTOR, "#commands tr"))

    def position_since(self, t, near):
        """A position frame on the wire at or after `t` within 1 degree of `near` (tenths)."""
        return [p for p in h.positions(h.read_trace(self.trace_path))
                if p[0] >= t and abs(p[1] - near[0]) <= 10 and abs(p[2] - near[1]) <= 10]

    def click_sky(self, azimuth, elevation):
        """Clicks the page's sky plot where the dialog draws (azimuth, elevation)."""
        with urllib.request.urlopen(self.url("/api/scene"), timeout=10) as r:
            scene = json.load(r)
        cx, cy, rx, ry = scene["horizon"]
        d = (90 - elevation) / 90
        x = cx + rx * d * math.sin(math.radians(azimuth))
        y = cy - ry * d * math.cos(math.radians(azimuth))
        sky = self.el("sky")
        # The canvas may be drawn smaller than its pixels; offsets are from its middle.
        scale = sky.size["width"] / scene["w"]
        ActionChains(self.driver).move_to_element_with_offset(
            sky, int(round((x - scene["w"] / 2) * scale)), int(round((y - scene["h"] / 2) * scale))).click().perform()

    # ---- Tests ----

    def test_1_an_operator_steers_from_the_page(self):
        self.open_page()
        self.picture("login")
        self.assertFalse(self.el("operate").is_displayed())
        self.logged_in("op")
        cookie = [c for c in self.driver.get_cookies() if c["name"] == "zendro_session"][0]
        self.assertEqual((cookie["httpOnly"], cookie["sameSite"], cookie["path"], cookie["secure"]),
                         (True, "Strict", "/", False), "plain HTTP on loopback: no Secure")
        self.assertEqual(self.driver.execute_script("return document.cookie"), "", "the script cannot read it")
        self.wait(lambda: not self.el("cmd-manual").get_attribute("disabled"), "Manual not offered")
        self.assertTrue(self.el("cmd-target").get_attribute("disabled"), "a target in automatic operation")
        self.assertFalse(self.el("cmd-park").get_attribute("disabled"))
        self.picture("automatic")

        self.el("cmd-manual").click()
        self.wait(lambda: not self.el("cmd-target").get_attribute("disabled"), "no target box in manual operation")
        self.assertTrue(self.el("cmd-park").get_attribute("disabled"), "park in manual operation")
        self.assertFalse(self.status()["mode"]["automatic"])
        for id_, value in (("azimuth", "123"), ("elevation", "45")):
            self.el(id_).clear()
            self.el(id_).send_keys(value)
        t = time.monotonic()
        self.el("cmd-target").click()
        self.wait(lambda: self.position_since(t - 0.5, (1230, 450)), "no position frame for the typed target")
        self.wait(lambda: self.command_shown("cíl 123 45"), "the typed target is not in the list")

        t = time.monotonic()
        self.click_sky(200, 30)
        self.wait(lambda: self.position_since(t - 0.5, (2000, 300)), "no position frame for the clicked target")
        self.wait(lambda: abs(int(self.el("azimuth").get_attribute("value")) - 200) <= 1, "A: shows no click")
        self.picture("manual")

        self.el("cmd-reset").click()
        question = self.el("confirm-text").text
        self.assertEqual(question, "Opravdu si přejete vyslat RESET povel ?")
        self.picture("confirm")
        self.el("confirm-no").click()
        self.el("cmd-reset").click()
        self.el("confirm-yes").click()
        self.wait(lambda: "CMD: uzivatel op z 127.0.0.1: reset : ok" in self.st.log_text(), "no reset")
        self.assertEqual(self.st.log_text().count(": reset :"), 1, "the first question was answered no")

        self.el("cmd-automatic").click()
        self.wait(lambda: self.el("cmd-target").get_attribute("disabled"), "the target stays in automatic operation")
        self.assertTrue(self.status()["mode"]["automatic"])
        self.wait(lambda: self.command_shown("automaticky"), "the list misses the last command")
        rows = self.driver.find_elements(By.CSS_SELECTOR, "#commands tr")
        self.assertEqual([c.text for c in rows[0].find_elements(By.CSS_SELECTOR, "th, td")][1:], ["op", "automaticky", "ok"])
        self.logout()
        self.assertFalse(self.el("operate").is_displayed())
        # The refusals the page asked for (401 of /api/session before the login) are the network's entries.
        self.assertEqual([e for e in self.browser.console_errors() if e.get("source") != "network"], [])

    def test_2_a_viewer_sees_no_controls_and_its_own_post_gets_403(self):
        self.open_page()
        self.logged_in("view")
        self.assertFalse(self.el("operate").is_displayed())
        self.assertTrue(self.el("commands").is_displayed(), "a viewer sees the latest commands")
        self.picture("viewer")
        status = self.driver.execute_async_script("""
            var done = arguments[arguments.length - 1];
            fetch('/api/session').then(function (r) { return r.json(); }).then(function (s) {
              return fetch('/api/command', {method: 'POST', headers: {'X-CSRF-Token': s.csrf},
                                            body: JSON.stringify({command: 'manual'})});
            }).then(function (r) { done(r.status); }, function (e) { done(String(e)); });""")
        self.assertEqual(status, 403)
        self.wait(lambda: "CMD: uzivatel view z 127.0.0.1: manual : 403 refused" in self.st.log_text(), "not on record")
        self.assertTrue(self.status()["mode"]["automatic"])
        self.logout()

    def test_3_a_form_from_another_origin_is_refused(self):
        self.open_page()
        self.logged_in("op")
        refused_before = self.st.log_text().count("manual : 403 refused")
        self.driver.get("http://127.0.0.1:%d/" % self.foreign.port)
        self.wait(lambda: "this page's own origin only" in self.driver.page_source, "the form was not refused")
        self.wait(lambda: self.st.log_text().count("manual : 403 refused") == refused_before + 1, "not on record")
        self.assertTrue(self.status()["mode"]["automatic"], "the foreign form changed the operation")
        self.open_page()  # still logged in: the page logs out

    def test_4_five_wrong_passwords_lock_the_user_out(self):
        self.open_page()
        for i in range(5):
            self.login("op", "wrong password %d" % i)
            self.wait(lambda: self.el("auth-error").text == "wrong name or password", "no 401 shown")
            self.driver.execute_script("document.getElementById('auth-error').textContent = ''")
        self.login("op")
        self.wait(lambda: "too many failed logins" in self.el("auth-error").text, "no 429 shown")
        self.assertIn("(znovu za 60 s)", self.el("auth-error").text)
        self.picture("locked")
        self.wait(lambda: "AUTH: uzivatel op zablokovan na 60 s" in self.st.log_text(), "no AUTH line of the lock")


if __name__ == "__main__":
    h.main()
