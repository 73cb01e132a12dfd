#!/usr/bin/env python3
"""Soak: the headless console under the heaviest load it is built for, for a
chosen time, with its resident memory, open descriptors, threads and CPU
sampled every minute; then the console idle (no records, no reports, no
clients), for its CPU alone.

    bench/soak.py --build build [--minutes 10] [--idle-seconds 60]

The load: the RCU2 simulator answering every request (the console keeps the
line at about 25 transactions a second), trackfeed flying passes without end
with a record every 110 ms, a web report every second to a local server that
answers each after 0.8 s, the journal every minute, and eight network rotator
clients polling the position (when the console has the /R option; without it
the row says so). The lost transactions are those of the journal's counters:
requests sent (K8PC_TX) that no response answered (K8PC_RX), and the
timeouts (K8PC_TO) among them.

Threads: the main thread starts the programs and samples /proc; the web
server answers on threads of its own; one thread per rotator client.
"""
import argparse
import http.server
import os
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
import e2e_harness as h  # noqa: E402
from station_bench import CLOCK_TICKS, cpu_ticks  # noqa: E402

ROTATOR_CLIENTS = 8
CLIENT_POLL_S = 0.2
SLOW_ANSWER_S = 0.8


def slow_server():
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            time.sleep(SLOW_ANSWER_S)
            body = b"ok\n"
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            try:
                self.wfile.write(body)
                server.answered += 1
            except OSError:
                pass  # the console gave the request up first

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.answered = 0
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class RotatorClient:
    """A network rotator client asking for the position ("p") in a loop."""

    def __init__(self, port):
        self.port = port
        self.answers = 0
        self.errors = 0
        self.stop = False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stop:
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=5) as s:
                    f = s.makefile("rwb")
                    while not self.stop:
                        f.write(b"p\n")
                        f.flush()
                        if not f.readline() or not f.readline():
                            break
                        self.answers += 1
                        time.sleep(CLIENT_POLL_S)
            except OSError:
                self.errors += 1
                time.sleep(1)


def sample(pid):
    """(cpu ticks, rss MB, descriptors, threads) of process `pid`."""
    ticks = cpu_ticks("/proc/%d/stat" % pid)[0]
    status = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            status[key] = value.split()
    fds = len(os.listdir("/proc/%d/fd" % pid))
    return ticks, int(status["VmRSS"][0]) / 1024.0, fds, int(status["Threads"][0])


def count_lines(path):
    with open(path, "rb") as f:
        return sum(1 for _ in f)


def has_option(build, letter):
    out = subprocess.run([os.path.join(build, "zendro"), "--help"], capture_output=True, text=True).stdout
    return ("  /%s<" % letter) in out


def journal_counters(work):
    """K8PC_TX, K8PC_RX, K8PC_TO, K8PC_RES of the latest journal record."""
    try:
        import dbfread
    except ImportError:
        return None
    latest = None
    for root, _, files in os.walk(os.path.join(work, "journal")):
        for name in sorted(files):
            # The journal folder holds the pass files and the rotator's logbook too.
            if not name.endswith(".dbf"):
                continue
            for r in dbfread.DBF(os.path.join(root, name), encoding="cp1250"):
                if r["K8PC_TX"] is not None:
                    latest = r
    return latest and (latest["K8PC_TX"], latest["K8PC_RX"], latest["K8PC_TO"], latest["K8PC_RES"])


def start_console(st, *options):
    """rcu2sim and the headless console in the folder of `st` (an e2e_harness
    Station); answers the console's process, its tracking socket and the
    simulator's trace."""
    link, trace = st.path("rcu2"), st.path("trace.txt")
    st.start_sim("rcu2sim", link, trace)
    sock = st.path("track.sock")
    zendro = st.start_console("/N", "/D" + link, "/S" + sock, "/P" + st.path("journal"), *options)
    if not h.wait_for(lambda: os.path.exists(sock), 20):
        raise SystemExit("soak: the console did not start")
    return zendro.proc, sock, trace


def soak(args):
    st = h.Station(args.build, "zendro-soak-", headless=True)
    web = slow_server()
    options, clients = [], []
    try:
        st.write("WebReport.cfg",
                 'URL = 1, 1, "http://127.0.0.1:%d/r?az=#AZIMUTM#&el=#ELEVACEM#&sat=#SATNAME#"\n' % web.server_port)
        rotator = has_option(args.build, "R")
        if rotator:
            port = h.free_port()
            options.append("/R%d" % port)
        zendro, sock, trace = start_console(st, *options)
        st.start("trackfeed", [st.tool("trackfeed"), "--socket", sock, "--repeat", "--duration", "300",
                               "--gap", "20", "--rate", "110", "--step", "10"])
        if rotator:
            clients = [RotatorClient(port) for _ in range(ROTATOR_CLIENTS)]
        rows = []
        last = sample(zendro.pid)
        last_t = began = time.monotonic()
        lines_before = count_lines(trace)
        for minute in range(1, args.minutes + 1):
            time.sleep(max(0.0, last_t + 60 - time.monotonic()))
            now = sample(zendro.pid)
            t = time.monotonic()
            cpu = 100.0 * (now[0] - last[0]) / CLOCK_TICKS / (t - last_t)
            rows.append((minute, now[1], now[2], now[3], cpu))
            print("soak minute %d: rss %.1f MB, descriptors %d, threads %d, cpu %.2f %% of one core"
                  % rows[-1], flush=True)
            last, last_t = now, t
        rate = (count_lines(trace) - lines_before) / (time.monotonic() - began)
        counters = journal_counters(st.dir)
        alive = zendro.poll() is None
    finally:
        for c in clients:
            c.stop = True
        st.stop_all()
        web.shutdown()
        st.remove()
    return rows, counters and counters + (rate,), alive, web.answered, rotator, sum(c.answers for c in clients)


def idle(args):
    st = h.Station(args.build, "zendro-soak-idle-", headless=True)
    try:
        zendro, _, _ = start_console(st)
        time.sleep(5)
        a, ta = sample(zendro.pid), time.monotonic()
        time.sleep(args.idle_seconds)
        b, tb = sample(zendro.pid), time.monotonic()
        return 100.0 * (b[0] - a[0]) / CLOCK_TICKS / (tb - ta)
    finally:
        st.stop_all()
        st.remove()


def report(args, rows, counters, alive, answered, rotator, rotator_answers, idle_cpu):
    later = rows[1:] or rows
    def growth(i):
        return later[-1][i] - later[0][i]
    print("soak %d min: rss %.1f MB at minute 2, %.1f MB at the end (growth %+.1f MB); descriptors %d -> %d; "
          "threads %d -> %d; cpu %.2f %% of one core (mean)"
          % (args.minutes, later[0][1], later[-1][1], growth(1), later[0][2], later[-1][2], later[0][3],
             later[-1][3], sum(r[4] for r in rows) / len(rows)))
    flat = growth(1) <= 0.5 and growth(2) == 0 and growth(3) == 0 and alive
    print("soak flat from minute 2: %s" % ("yes" if flat else "no"))
    if counters:
        tx, rx, timeouts, restarts, rate = counters
        print("soak transactions: %d sent, %d answered, %d timed out, %d link restarts; %.2f /s"
              % (tx, rx, timeouts, restarts, rate))
    print("soak web reports answered (slow server): %d" % answered)
    if rotator:
        print("soak rotator clients: %d, %d position answers" % (ROTATOR_CLIENTS, rotator_answers))
    else:
        print("soak rotator clients: not run (this console has no /R option)")
    print("headless idle cpu: %.3f %% of one core over %d s" % (idle_cpu, args.idle_seconds))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--minutes", type=int, default=10)
    parser.add_argument("--idle-seconds", type=int, default=60)
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    rows, counters, alive, answered, rotator, answers = soak(args)
    idle_cpu = idle(args)
    report(args, rows, counters, alive, answered, rotator, answers, idle_cpu)


if __name__ == "__main__":
    sys.exit(main())
