"""The Debian package of the build: made by CPack, unpacked and run from a
scratch folder, its manual pages, desktop entry and lintian's verdict checked;
and, on a CI machine (root, with ZENDRO_TEST_INSTALL=1), installed with dpkg,
run from where it is installed with its files in ~/.config/zendro, and
removed again without a trace.

    /usr/bin/python3 tests/test_package.py --build-dir build [-v]
"""
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_harness as h  # noqa: E402

PROGRAMS = ("zendro", "rcu2sim", "trackfeed")
DPKG_LOCKED = re.compile(rb"lock|locked", re.I)


def run(argv, **kw):
    return subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300, **kw)


def version():
    with open(os.path.join(h.SOURCE_DIR, "CMakeLists.txt")) as f:
        return re.search(r"project\(zendro VERSION ([0-9.]+)", f.read()).group(1)


def help_options(text):
    """The options a --help text lists: in each line that starts with an option,
    the option column (up to the first two spaces) names one or more."""
    found = []
    for line in text.splitlines():
        m = re.match(r"^ {1,4}([-/]\S.*?)(?: {2,}|$)", line)
        if m:
            found += re.findall(r"--[a-z][a-z0-9-]*|(?<![\w/])-[a-z]\b|/[A-Z]", m.group(1))
    return found


def manual_text(page):
    """The page as man shows it in plain ASCII, and man's warnings."""
    env = dict(os.environ, LC_ALL="C", MANWIDTH="100", MAN_KEEP_FORMATTING="")
    r = run(["man", "--warnings", "-l", page], env=env)
    return r.returncode, r.stdout.decode("ascii", "replace"), r.stderr.decode("utf-8", "replace")


def dpkg(*args):
    """dpkg with its arguments, waiting out another package manager's lock."""
    for _ in range(120):
        r = run(["dpkg"] + list(args))
        if r.returncode == 0 or not DPKG_LOCKED.search(r.stderr):
            return r
        time.sleep(5)
    return r


class Package(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        build = os.path.abspath(h.BUILD_DIR)
        r = run(["cmake", "--build", build, "--target", "package"])
        if r.returncode != 0:
            raise AssertionError("the package target failed:\n%s%s" % (r.stdout.decode(), r.stderr.decode()))
        debs = glob.glob(os.path.join(build, "zendro_%s_*.deb" % version()))
        if len(debs) != 1:
            raise AssertionError("expected one package of version %s in %s: %r" % (version(), build, debs))
        cls.deb = debs[0]
        cls.dir = tempfile.mkdtemp(prefix="zendro-package-")
        cls.root = os.path.join(cls.dir, "unpacked")
        r = run(["dpkg-deb", "-x", cls.deb, cls.root])
        if r.returncode != 0:
            raise AssertionError("dpkg-deb -x: %s" % r.stderr.decode())

    @classmethod
    def tearDownClass(cls):
        if not os.environ.get("E2E_KEEP"):
            shutil.rmtree(cls.dir, ignore_errors=True)

    def unpacked(self, *names):
        return os.path.join(self.root, "usr", *names)

    def test_unpacked_programs_run(self):
        self.assertEqual(sorted(PROGRAMS), sorted(os.listdir(self.unpacked("bin"))))
        r = run([self.unpacked("bin", "zendro"), "--version"])
        self.assertEqual((0, b"zendro %s\n" % version().encode()), (r.returncode, r.stdout), r.stderr)
        for tool in ("rcu2sim", "trackfeed"):
            r = run([self.unpacked("bin", tool), "--help"])
            self.assertEqual(0, r.returncode, tool)
            self.assertIn(b"usage: " + tool.encode(), r.stdout)

    def test_unpacked_console_runs_with_its_window(self):
        """The console finds its window module from where it is unpacked."""
        self.run_console(os.path.join(self.root, "usr"))

    def test_every_program_has_a_manual_page_with_every_option(self):
        """Each page formats without a warning and documents, in its OPTIONS,
        every option that the program's --help lists."""
        for program in PROGRAMS:
            with self.subTest(program=program):
                page = self.unpacked("share", "man", "man1", program + ".1.gz")
                code, text, warnings = manual_text(page)
                self.assertEqual((0, ""), (code, warnings))
                options = text.split("\nOPTIONS\n", 1)[-1].split("\nSIGNALS\n", 1)[0]
                shown = run([self.unpacked("bin", program), "--help"]).stdout.decode("utf-8", "replace")
                listed = help_options(shown)
                self.assertGreater(len(listed), 3, shown)
                for option in listed:
                    tail = r"(?![a-z-])" if option.startswith("-") else ""
                    self.assertRegex(options, r"(?m)^ {7}(?:\S.*, )?" + re.escape(option) + tail,
                                     "%s: %s is not in the manual's OPTIONS" % (program, option))

    def test_desktop_entry_and_icons(self):
        entry = self.unpacked("share", "applications", "zendro.desktop")
        r = run(["desktop-file-validate", entry])
        self.assertEqual((0, b"", b""), (r.returncode, r.stdout, r.stderr))
        with open(entry) as f:
            text = f.read()
        self.assertEqual("zendro", re.search(r"(?m)^Exec=(\S+)", text).group(1))
        icon = re.search(r"(?m)^Icon=(\S+)", text).group(1)
        sizes = [os.path.basename(os.path.dirname(os.path.dirname(p)))
                 for p in glob.glob(self.unpacked("share", "icons", "hicolor", "*", "apps", icon + ".png"))]
        for size in ("16x16", "32x32", "48x48", "256x256"):
            self.assertIn(size, sizes)

    def test_documents_and_examples(self):
        doc = self.unpacked("share", "doc", "zendro")
        for name in ("copyright", "changelog.gz"):
            self.assertTrue(os.path.isfile(os.path.join(doc, name)), name)
        examples = sorted(os.listdir(os.path.join(doc, "examples")))
        self.assertEqual(sorted(os.listdir(os.path.join(h.SOURCE_DIR, "examples"))), examples)

    def test_lintian_reports_no_error(self):
        r = run(["lintian", "--fail-on", "error", "--no-tag-display-limit", self.deb])
        report = r.stdout.decode("utf-8", "replace")
        if report.strip():
            print("\nlintian:\n" + report, file=sys.stderr)
        self.assertEqual(0, r.returncode, report + r.stderr.decode("utf-8", "replace"))
        self.assertNotRegex(report, r"(?m)^E: ")

    @unittest.skipUnless(os.geteuid() == 0 and os.environ.get("ZENDRO_TEST_INSTALL") == "1",
                         "installs only on a CI machine: as root with ZENDRO_TEST_INSTALL=1")
    def test_installs_runs_and_removes_cleanly(self):
        status = run(["dpkg-query", "-W", "-f=${db:Status-Status}", "zendro"]).stdout
        if status == b"installed":
            self.skipTest("zendro is installed on this machine already; it is left alone")
        files = [line.split()[-1][1:] for line in
                 run(["dpkg-deb", "-c", self.deb]).stdout.decode().splitlines() if not line.startswith("d")]
        r = dpkg("-i", self.deb)
        self.assertEqual(0, r.returncode, r.stderr.decode())
        try:
            for f in files:
                self.assertTrue(os.path.exists(f), f)
            r = run(["/usr/bin/zendro", "--version"])
            self.assertEqual(b"zendro %s\n" % version().encode(), r.stdout)
            for program in PROGRAMS:
                r = run(["man", "-w", program])
                self.assertEqual(b"/usr/share/man/man1/%s.1.gz\n" % program.encode(), r.stdout, program)
            self.run_console("/usr")
        finally:
            r = dpkg("-r", "zendro")
        self.assertEqual(0, r.returncode, r.stderr.decode())
        self.assertEqual([], [f for f in files if os.path.lexists(f)])
        self.assertFalse(os.path.exists("/usr/share/doc/zendro"))
        status = run(["dpkg-query", "-W", "-f=${db:Status-Status}", "zendro"]).stdout
        self.assertIn(status, (b"", b"not-installed"))

    def run_console(self, prefix):
        """The console of `prefix` with its two files in ~/.config/zendro of a
        scratch home, on the simulator of `prefix`, until SIGTERM ends it."""
        st = h.Station(h.BUILD_DIR, "zendro-installed-")
        try:
            home = st.path("home")
            os.makedirs(os.path.join(home, ".config", "zendro"))
            for name, text in (("ElevationLimit.cfg", "LIMIT = 0, 5\nLIMIT = 180, 10\n"),
                               ("WebReport.cfg", "; no reports from a test\n")):
                st.write(os.path.join(home, ".config", "zendro", name), text)
            st.env["HOME"] = home
            for name in ("XDG_CONFIG_HOME", "ZENDRO_SYSTEM_CONFIG_DIR"):
                st.env.pop(name, None)
            link, socket = st.path("rcu2"), st.path("track.sock")
            st.start("rcu2sim", [os.path.join(prefix, "bin", "rcu2sim"), "--link", link])
            self.assertTrue(h.wait_for(lambda: os.path.exists(link), 10), "rcu2sim made no link")
            console = st.start("zendro", [os.path.join(prefix, "bin", "zendro"), "/D" + link, "/S" + socket])
            self.assertTrue(h.wait_for(lambda: os.path.exists(socket), 30), "the console made no window")
            self.assertEqual(0, console.stop(signal.SIGTERM, 30))
            log = h.log_lines(st.path("Zendro.log"))
            for line in ("MAIN: nacteni WEB konfigurace uspesne.", "MAIN: nacteni LIMIT konfigurace uspesne.",
                         "MAIN: inicializace komunikace uspesna."):
                self.assertIn(line, log)
            self.assertEqual("MAIN: konec programu.", log[-2])
        finally:
            st.stop_all()
            st.remove()


if __name__ == "__main__":
    h.main()
