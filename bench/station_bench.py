#!/usr/bin/env python3
"""The whole station on one machine: the console (offscreen), the RCU2
simulator and the tracking sender, with this program relaying the serial line
between two pseudo-terminals so that it can timestamp the console's first byte.

Measures the console's CPU as a share of one core while idle (no tracking
records) and during a pass, for the whole process and for its user-interface
and link threads (from /proc/<pid>/stat and /proc/<pid>/task/<tid>/stat), its
peak memory (VmHWM), and the time from starting it to its first request on
the wire.

Threads: the main thread starts and stops the programs and takes the samples;
one relay thread copies bytes between the two pty masters and notes the time of
the first byte from the console and the number of requests in each direction.
"""

import argparse
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import tty

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
SHORT_START = 0x3C  # "<": every request of the console begins with it
SHORT_FRAME = 13    # and is a short frame of this many bytes
COMMAND_AT = 2      # the command byte's offset in it
POSITION = 4        # the command of a position request
LINK_NICE = -10     # the link thread raises its own priority to this (refused without privilege:
                    # then it is not told apart and its share reads n/a)


class Relay:
    """Copies the serial line between the console's pty and the simulator's."""

    def __init__(self, console_master, sim_master):
        self.console = console_master
        self.sim = sim_master
        self.first_byte = None
        self.requests = 0
        self.positions = 0
        self.frame_left = 0  # bytes of the current request still to come
        self.stop = False
        self.thread = threading.Thread(target=self.run, daemon=True)

    def run(self):
        while not self.stop:
            ready, _, _ = select.select([self.console, self.sim], [], [], 0.05)
            for fd in ready:
                try:
                    data = os.read(fd, 4096)
                except OSError:
                    data = b""
                if not data:
                    time.sleep(0.001)  # no slave side open at the moment
                    continue
                if fd == self.console:
                    if self.first_byte is None:
                        self.first_byte = time.monotonic()
                    self.count_requests(data)
                    self.write_all(self.sim, data)
                else:
                    self.write_all(self.console, data)

    def count_requests(self, data):
        for byte in data:
            if self.frame_left:
                if self.frame_left == SHORT_FRAME - COMMAND_AT and byte == POSITION:
                    self.positions += 1
                self.frame_left -= 1
            elif byte == SHORT_START:
                self.requests += 1
                self.frame_left = SHORT_FRAME - 1

    @staticmethod
    def write_all(fd, data):
        while data:
            try:
                n = os.write(fd, data)
            except OSError:
                return  # that side is gone; the run ends anyway
            data = data[n:]


def raw_pty():
    """A pty pair whose slave side echoes nothing even before its user sets it up."""
    master, slave = os.openpty()
    tty.setraw(slave)
    return master, slave, os.ttyname(slave)


def cpu_ticks(path):
    """utime + stime of a /proc stat file, or None when it is gone."""
    try:
        with open(path) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    # fields[0] is field 3 (state): utime is field 14, stime 15, nice 19.
    return int(fields[11]) + int(fields[12]), int(fields[16])


def each_thread(pid):
    """(thread id, its /proc/<pid>/task/<tid>/ folder) of each thread of `pid`;
    none when the process is gone."""
    try:
        tids = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return []
    return [(int(tid), "/proc/%d/task/%s/" % (pid, tid)) for tid in tids]


def sample(pid):
    """CPU ticks of the process, of its main thread and of its link thread."""
    total = cpu_ticks("/proc/%d/stat" % pid)
    threads = {}
    for tid, folder in each_thread(pid):
        t = cpu_ticks(folder + "stat")
        if t is not None:
            threads[tid] = t
    link = [tid for tid, (_, nice) in threads.items() if nice == LINK_NICE]
    return {
        "time": time.monotonic(),
        "total": total[0] if total else None,
        "ui": threads.get(pid, (None,))[0],
        "link": (link[0], threads[link[0]][0]) if len(link) == 1 else None,
    }


def share(a, b, key):
    """CPU of one key between two samples as a percentage of one core."""
    wall = b["time"] - a["time"]
    if key == "link":
        if not a["link"] or not b["link"] or a["link"][0] != b["link"][0]:
            return None  # not found, or the link was restarted in between
        used = b["link"][1] - a["link"][1]
    else:
        if a[key] is None or b[key] is None:
            return None
        used = b[key] - a[key]
    return 100.0 * used / CLOCK_TICKS / wall


def peak_memory_mb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return None


def window(pid, relay, seconds):
    """Samples the console over `seconds`; answers the CPU shares and request rate."""
    a, r0, p0 = sample(pid), relay.requests, relay.positions
    time.sleep(seconds)
    b, r1, p1 = sample(pid), relay.requests, relay.positions
    return {
        "total": share(a, b, "total"),
        "ui": share(a, b, "ui"),
        "link": share(a, b, "link"),
        "requests": (r1 - r0) / (b["time"] - a["time"]),
        "positions": p1 - p0,
    }


def fmt(value, unit="%"):
    return "n/a" if value is None else "%.2f %s" % (value, unit)


def print_window(name, w, seconds):
    print("console CPU %-8s %s of one core over %.0f s (UI thread %s, link thread %s; %.1f requests/s, "
          "%d position requests)"
          % (name, fmt(w["total"]), seconds, fmt(w["ui"]), fmt(w["link"]), w["requests"], w["positions"]))


def stop(proc, timeout=5.0):
    if proc is None or proc.poll() is not None:
        return
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def wait_for(predicate, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.005)
    return False


def check_programs(parser, build, names):
    """Ends the run with a usage error unless each of `names` is a program in `build`."""
    for name in names:
        if not os.access(os.path.join(build, name), os.X_OK):
            parser.error("%s not found in %s" % (name, build))


def remove_scratch(work, keep):
    """Removes the scratch folder of a run that went well, or names it when asked to keep it."""
    if keep:
        print("scratch folder kept: %s" % work, file=sys.stderr)
    else:
        shutil.rmtree(work, ignore_errors=True)


def start_programs(build, work, console_slave, sim_slave, socket_path):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=work)
    with open(os.path.join(work, "rcu2sim.out"), "w") as out:
        sim = subprocess.Popen([os.path.join(build, "rcu2sim"), sim_slave], stdout=out,
                               stderr=subprocess.STDOUT)
    time.sleep(0.3)  # the simulator is on its line before the console speaks
    with open(os.path.join(work, "zendro.out"), "w") as out:
        t0 = time.monotonic()
        console = subprocess.Popen([os.path.join(build, "zendro"), "/D" + console_slave, "/S" + socket_path,
                                    "/P" + work], cwd=work, env=env, stdout=out, stderr=subprocess.STDOUT)
    return sim, console, t0


def measure(args, work):
    console_master, console_fd, console_slave = raw_pty()
    sim_master, sim_fd, sim_slave = raw_pty()
    relay = Relay(console_master, sim_master)
    relay.thread.start()
    socket_path = os.path.join(work, "tracking.sock")
    sim = console = feed = None
    try:
        sim, console, t0 = start_programs(args.build, work, console_slave, sim_slave, socket_path)
        if not wait_for(lambda: relay.first_byte is not None or console.poll() is not None, 15):
            raise RuntimeError("the console put no request on the line within 15 s")
        if relay.first_byte is None:
            raise RuntimeError("the console ended at start-up (see its zendro.out)")
        print("start to first request  %.0f ms (from starting the console to its first byte on the wire)"
              % ((relay.first_byte - t0) * 1000))
        time.sleep(args.settle)
        print_window("idle", window(console.pid, relay, args.seconds), args.seconds)
        with open(os.path.join(work, "trackfeed.out"), "w") as out:
            feed = subprocess.Popen([os.path.join(args.build, "trackfeed"), "--socket", socket_path,
                                     "--duration", "60", "--max-elev", "75", "--rate", "500", "--verbose"],
                                    stdout=out, stderr=subprocess.STDOUT)
        time.sleep(args.settle)
        print_window("pass", window(console.pid, relay, args.seconds), args.seconds)
        print("peak memory (VmHWM)     %s" % fmt(peak_memory_mb(console.pid), "MB"))
        return console.poll() is None
    finally:
        stop(feed)
        stop(console)
        stop(sim)
        relay.stop = True
        relay.thread.join()
        for fd in (console_master, console_fd, sim_master, sim_fd):
            os.close(fd)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(here, "..", "build"),
                        help="folder with zendro, rcu2sim and trackfeed (default: build/)")
    parser.add_argument("--seconds", type=float, default=20, help="length of each window (default 20)")
    parser.add_argument("--settle", type=float, default=3,
                        help="seconds before each window, so start-up and the first record are not in it")
    parser.add_argument("--keep", action="store_true",
                        help="keep the scratch folder with the programs' logs (always kept after a failure)")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    if not 1 <= args.seconds <= 600 or not 0 <= args.settle <= 60:
        parser.error("--seconds 1 to 600, --settle 0 to 60")
    check_programs(parser, args.build, ("zendro", "rcu2sim", "trackfeed"))
    work = tempfile.mkdtemp(prefix="station_bench.")
    try:
        ok = measure(args, work)
    except (RuntimeError, OSError) as e:
        print("station_bench: %s (scratch folder kept: %s)" % (e, work), file=sys.stderr)
        return 1
    if not ok:
        print("station_bench: the console ended during the run (see %s/zendro.out)" % work, file=sys.stderr)
        return 1
    remove_scratch(work, args.keep)
    return 0


if __name__ == "__main__":
    sys.exit(main())
