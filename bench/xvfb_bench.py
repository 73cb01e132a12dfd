#!/usr/bin/env python3
"""The console on a real X server: a virtual display of this benchmark's own
(Xvfb -displayfd, never the operator's), the RCU2 simulator on a pseudo-terminal
and the console (build/bench_console_xvfb_qt: build/zendro's start-up, windows
and loop with a probe on the control cycle) with its windows open.

Each scenario is one fresh run of the simulator and the console: idle (no
tracking records), a trackfeed pass, the I/O dialog open, and the scale cases
(a 360- and a 3600-point elevation mask, records at the fastest accepted rate),
then the floor: an empty dialog with a 10 ms timer and nothing else, and last
the peer: gpredict idle on an X server of its own, as a reference.
Over each window it measures the console's CPU as a share of one core, for the
process and for each of its threads by name (/proc/<pid>/task/<tid>/stat and
comm), the X server's CPU, how late the ticks run after their times on the
10 ms grid (median, p99, max) and how many run, which the probe prints, and
the console's peak memory (VmHWM).

Threads: only the main thread; the programs run as child processes.
"""

import argparse
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from station_bench import (CLOCK_TICKS, check_programs, cpu_ticks, each_thread, peak_memory_mb,  # noqa: E402
                           remove_scratch, stop)

PROBE = "bench_console_xvfb_qt"
FLOOR = "bench_timer_floor_qt"
# name, what it is, seconds factor (of --seconds), trackfeed options or None,
# mask points or 0, I/O dialog open
SCENARIOS = [
    ("idle", "idle, no tracking records", 1, None, 0, False),
    ("pass", "during a pass, a record every 500 ms with 50 + 50 track points", 1, ["--rate", "500"], 0, False),
    ("io", "idle with the I/O dialog open", 1, None, 0, True),
    ("pass-io", "during a pass with the I/O dialog open", 0.5, ["--rate", "500"], 0, True),
    ("mask360", "during a pass, 360-point elevation mask", 0.5, ["--rate", "500"], 360, False),
    ("mask3600", "during a pass, 3600-point elevation mask", 0.5, ["--rate", "500"], 3600, False),
    ("fast", "during a pass, a record every 101 ms", 0.5, ["--rate", "101"], 0, False),
    ("floor", "an empty dialog with a 10 ms timer that does nothing (%s)" % FLOOR, 0.5, None, 0, False),
    ("peer", "gpredict, a satellite tracking program, idle on a display of its own with an empty HOME "
     "(a reference only)", 1, None, 0, False),
]
PEER = "gpredict"


def start_xvfb(work):
    """A virtual display of its own; answers (process, display number)."""
    read_end, write_end = os.pipe()
    log = open(os.path.join(work, "xvfb.out"), "w")
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten",
                             "tcp"], stdout=log, stderr=subprocess.STDOUT, pass_fds=(write_end,))
    os.close(write_end)
    number = b""
    end = time.monotonic() + 15
    while not number.endswith(b"\n") and time.monotonic() < end:
        ready, _, _ = select.select([read_end], [], [], 0.5)
        if ready:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
    os.close(read_end)
    if not number.strip().isdigit():
        stop(xvfb)
        raise RuntimeError("Xvfb did not tell its display number (see %s/xvfb.out)" % work)
    return xvfb, int(number)


def write_mask(folder, points):
    with open(os.path.join(folder, "ElevationLimit.cfg"), "w") as f:
        for i in range(points):
            f.write("LIMIT = %d, %d\r\n" % (i * 360 // points, 5 + (i * 7) % 25))


def thread_ticks(pid):
    """CPU ticks and wake-ups of each thread, by thread name."""
    threads = {}
    for tid, base in each_thread(pid):
        try:
            ticks = cpu_ticks(base + "stat")
            with open(base + "comm") as f:
                name = f.read().strip()
            with open(base + "status") as f:
                # each sleep the thread ends is one voluntary switch
                switches = sum(int(l.split()[1]) for l in f if l.startswith("voluntary_ctxt_switches:"))
        except (OSError, ValueError, IndexError):
            continue
        if ticks is None:
            continue
        name = "UI thread" if tid == pid else name
        before, wakes = threads.get(name, (0, 0))
        threads[name] = (before + ticks[0], wakes + switches)
    return threads


def process_ticks(pid):
    ticks = cpu_ticks("/proc/%d/stat" % pid)
    return ticks and ticks[0]


def percent(ticks, wall):
    return 100.0 * ticks / CLOCK_TICKS / wall


def display_env(display, folder, **extra):
    """The environment of a program on our own display and nowhere else, with
    `folder` as its runtime folder."""
    env = dict(os.environ, DISPLAY=":%d" % display, XDG_RUNTIME_DIR=folder, **extra)
    env.pop("QT_QPA_PLATFORM", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


def run_scenario(args, work, display, xvfb_pid, scenario):
    name, what, factor, feed_options, mask, open_io = scenario
    seconds = args.seconds * factor
    folder = os.path.join(work, name)
    os.mkdir(folder, 0o700)  # it is the console's XDG_RUNTIME_DIR too
    shutil.copy(os.path.join(args.build, PROBE), folder)  # its folder holds ElevationLimit.cfg
    if mask:
        write_mask(folder, mask)
    socket_path = os.path.join(folder, "tracking.sock")
    env = display_env(display, folder, ZENDRO_BENCH_WINDOW="%g,%g" % (args.settle, seconds),
                      ZENDRO_BENCH_OPEN_IO="1" if open_io else "0")
    sim = console = feed = None
    try:
        sim = subprocess.Popen([os.path.join(args.build, "rcu2sim")], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
        line = sim.stdout.readline().strip()
        if not line.startswith("/dev/"):
            raise RuntimeError("rcu2sim gave no pseudo-terminal")
        if feed_options is not None:
            feed = subprocess.Popen([os.path.join(args.build, "trackfeed"), "--socket", socket_path,
                                     "--duration", str(int(seconds + args.settle + 60)), "--max-elev", "75"]
                                    + feed_options, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(os.path.join(folder, "console.out"), "w") as out:
            console = subprocess.Popen([os.path.join(folder, PROBE), "/D" + line, "/S" + socket_path,
                                        "/P" + folder], cwd=folder, env=env, stdout=out,
                                       stderr=subprocess.STDOUT)
        w = measure_window(console, xvfb_pid, args.settle, seconds, folder)
        stop(console)
        console = None
    finally:
        stop(feed)
        stop(console)
        stop(sim)
    report(name, what, w, folder)


def measure_window(proc, xvfb_pid, settle, seconds, folder):
    """CPU of `proc` by thread and of the X server over `seconds` after `settle`."""
    time.sleep(settle)
    if proc.poll() is not None:
        raise RuntimeError("the console ended at start-up (see %s/console.out)" % folder)
    t0, a, x0, c0 = time.monotonic(), thread_ticks(proc.pid), process_ticks(xvfb_pid), process_ticks(proc.pid)
    time.sleep(seconds)
    t1, b, x1, c1 = time.monotonic(), thread_ticks(proc.pid), process_ticks(xvfb_pid), process_ticks(proc.pid)
    memory = peak_memory_mb(proc.pid)
    if proc.poll() is not None or c1 is None:
        raise RuntimeError("the console ended during the run (see %s/console.out)" % folder)
    return {"wall": t1 - t0, "threads": (a, b), "process": c1 - c0, "x": x1 - x0, "memory": memory}


def run_floor(args, work, display, xvfb_pid, scenario):
    name, what, factor = scenario[:3]
    folder = os.path.join(work, name)
    os.mkdir(folder, 0o700)
    env = display_env(display, folder)
    with open(os.path.join(folder, "console.out"), "w") as out:
        proc = subprocess.Popen([os.path.join(args.build, FLOOR)], cwd=folder, env=env, stdout=out,
                                stderr=subprocess.STDOUT)
    try:
        w = measure_window(proc, xvfb_pid, args.settle, args.seconds * factor, folder)
    finally:
        stop(proc)
    report(name, what, w, folder)


def run_peer(args, work, display, xvfb_pid, scenario):
    """The reference program on an X server of its own, so that neither
    program's drawing lands on the other's server, with a fresh HOME."""
    name, what, factor = scenario[:3]
    if not shutil.which(PEER):
        print("xvfb %-9s not run: %s is not installed (scripts/install-deps.sh installs it)" % (name, PEER))
        return
    folder = os.path.join(work, name)
    home = os.path.join(folder, "home")
    os.makedirs(home, 0o700)
    xvfb, own = start_xvfb(folder)
    proc = None
    try:
        env = display_env(own, folder, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
        with open(os.path.join(folder, "console.out"), "w") as out:
            proc = subprocess.Popen([PEER], cwd=home, env=env, stdout=out, stderr=subprocess.STDOUT)
        w = measure_window(proc, xvfb.pid, args.settle, args.seconds * factor, folder)
    finally:
        stop(proc)
        stop(xvfb)
    report(name, what, w, folder)


def report(name, what, w, folder):
    wall, (a, b) = w["wall"], w["threads"]
    with open(os.path.join(folder, "console.out"), errors="replace") as f:
        tick = [l.strip() for l in f if l.startswith(("tick lateness", "ticks run"))]
    zero = (0, 0)
    threads = sorted(((percent(b[n][0] - a.get(n, zero)[0], wall), (b[n][1] - a.get(n, zero)[1]) / wall, n)
                      for n in b), reverse=True)
    shown = ", ".join("%s %.2f %%" % (n, p) for p, _, n in threads if p >= 0.005) or "none measurable"
    wakes = ", ".join("%s %.0f" % (n, w) for _, w, n in threads if w >= 0.5) or "none"
    print("xvfb %-9s console %.2f %% of one core over %.0f s; X server %.2f %%; peak memory %.1f MB; %s"
          % (name, percent(w["process"], wall), wall, percent(w["x"], wall), w["memory"] or 0, what))
    print("xvfb %-9s threads: %s" % (name, shown))
    print("xvfb %-9s wake-ups per second: %s" % (name, wakes))
    for line in tick:
        print("xvfb %-9s %s" % (name, line))
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"),
                        help="folder with %s, rcu2sim and trackfeed (default: build/)" % PROBE)
    parser.add_argument("--seconds", type=float, default=60,
                        help="length of the idle, pass and I/O windows (default 60; the others half)")
    parser.add_argument("--settle", type=float, default=4,
                        help="seconds from the start to each window, so start-up is not in it")
    parser.add_argument("--only", help="comma-separated scenario names (default: all of %s)"
                        % ",".join(s[0] for s in SCENARIOS))
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    if not 2 <= args.seconds <= 600 or not 1 <= args.settle <= 60:
        parser.error("--seconds 2 to 600, --settle 1 to 60")
    check_programs(parser, args.build, (PROBE, FLOOR, "rcu2sim", "trackfeed"))
    if not shutil.which("Xvfb"):
        parser.error("Xvfb is not installed")
    chosen = SCENARIOS
    if args.only:
        names = args.only.split(",")
        chosen = [s for s in SCENARIOS if s[0] in names]
        if len(chosen) != len(names):
            parser.error("unknown scenario in --only")
    work = tempfile.mkdtemp(prefix="xvfb_bench.")
    xvfb = None
    try:
        xvfb, display = start_xvfb(work)
        print("xvfb display :%d, load average %s" % (display, open("/proc/loadavg").read().split(" ", 3)[:3]))
        for scenario in chosen:
            runner = {"floor": run_floor, "peer": run_peer}.get(scenario[0], run_scenario)
            runner(args, work, display, xvfb.pid, scenario)
    except (RuntimeError, OSError) as e:
        print("xvfb_bench: %s (scratch folder kept: %s)" % (e, work), file=sys.stderr)
        return 1
    finally:
        stop(xvfb)
    remove_scratch(work, args.keep)
    return 0


if __name__ == "__main__":
    sys.exit(main())
