"""Debian's chromium, headless, driven through chromium-driver by selenium:
one fresh profile folder per browser, nothing fetched from the network, and
the browser's console log kept for the tests to read."""
import os
import shutil
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

CHROMIUM = "/usr/bin/chromium"
DRIVER = "/usr/bin/chromedriver"


class Browser:
    """One headless chromium window of `width` x `height` pixels."""

    def __init__(self, width=1400, height=1200):
        self.profile = tempfile.mkdtemp(prefix="zendro-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for flag in ("--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--user-data-dir=" + self.profile,
                     "--window-size=%d,%d" % (width, height)):
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # chromium's sandbox refuses to run as root
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        log = os.path.join(self.profile, "chromedriver.log")
        self.driver = webdriver.Chrome(service=Service(DRIVER, log_output=log), options=options)

    def console_errors(self):
        """The browser console's entries of level SEVERE since the last call."""
        return [e for e in self.driver.get_log("browser") if e.get("level") == "SEVERE"]

    def quit(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)
