"""scripts/run.sh as a new user starts it: the demo station with its page on a
free port, whose address it prints beside the log's path; the page answers
there. Runs headless on this build (RUN_BUILD_DIR) and ends the whole run.

    /usr/bin/python3 tests/e2e_run_script.py --build-dir build [-v]
"""
import os
import re
import signal
import subprocess
import sys
import threading
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_harness as h  # noqa: E402

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PAGE_LINE = re.compile(r"^run: the station page is on (http://127\.0\.0\.1:\d+/)$")
LOG_LINE = re.compile(r"^run: the console logs to (/\S+/Zendro\.log) ")


class RunScript(unittest.TestCase):

    def test_prints_the_page_address_that_answers(self):
        env = dict(os.environ, RUN_BUILD_DIR=os.path.abspath(h.BUILD_DIR))
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        run = subprocess.Popen(["bash", os.path.join(SOURCE_DIR, "scripts", "run.sh"), "--headless"],
                               cwd=SOURCE_DIR, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, start_new_session=True)
        lines = []
        reader = threading.Thread(target=lambda: lines.extend(
            raw.decode("utf-8", "replace").rstrip("\n") for raw in run.stdout), daemon=True)
        reader.start()
        try:
            def matched(pattern):
                return next((m for m in map(pattern.match, list(lines)) if m), None)
            page = h.wait_for(lambda: matched(PAGE_LINE), 60)
            self.assertIsNotNone(page, "no page address in run.sh's output:\n" + "\n".join(lines))
            log = h.wait_for(lambda: matched(LOG_LINE), 10)
            self.assertIsNotNone(log, "\n".join(lines))
            self.assertTrue(os.path.isfile(log.group(1)), log.group(1))
            with urllib.request.urlopen(page.group(1), timeout=10) as answer:
                self.assertEqual(answer.status, 200)
                self.assertIn(b"<html", answer.read().lower())
        finally:
            os.killpg(run.pid, signal.SIGTERM)
            try:
                run.wait(20)
            except subprocess.TimeoutExpired:
                os.killpg(run.pid, signal.SIGKILL)
                run.wait()
            reader.join(5)
            run.stdout.close()


if __name__ == "__main__":
    h.main()
