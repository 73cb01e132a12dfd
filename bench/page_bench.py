#!/usr/bin/env python3
"""The station page under browsers: the real console (headless, as at an
unattended station, /W on a port the system picks) against rcu2sim with trackfeed flying passes one after
another, and event-stream clients that read /events as a browser's
EventSource does.

Measures the bytes per second one browser receives while a pass is tracked,
and the console's CPU (from /proc/<pid>/stat) as a share of one core with no
browser, one and ten browsers open.

    python3 bench/page_bench.py --build build [--seconds 20]
"""
import argparse
import os
import re
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
import e2e_harness as h  # noqa: E402
from station_bench import CLOCK_TICKS, cpu_ticks  # noqa: E402


class EventClient:
    """One browser's event stream: counts the bytes and the status events."""

    def __init__(self, port, number=0):
        # Each browser from a loopback address of its own, as browsers on
        # several hosts: one address holds only a few event streams.
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=5,
                                             source_address=("127.0.0.%d" % (10 + number), 0))
        self.sock.sendall(b"GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n")
        self.bytes = 0
        self.events = 0
        self.stop = False
        self.thread = threading.Thread(target=self.read, daemon=True)
        self.thread.start()

    def read(self):
        tail = b""
        while not self.stop:
            try:
                data = self.sock.recv(65536)
            except OSError:
                break
            if not data:
                break
            self.bytes += len(data)
            chunk = tail + data
            self.events += chunk.count(b"event: status\n")
            tail = chunk[-20:]

    def close(self):
        self.stop = True
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()
        self.thread.join(5)


def cpu_seconds(pid):
    return cpu_ticks("/proc/%d/stat" % pid)[0] / CLOCK_TICKS


def measure(console, clients, seconds):
    """Console CPU share over `seconds`, and the bytes and events the clients got."""
    base = [(c.bytes, c.events) for c in clients]
    c0, t0 = cpu_seconds(console.proc.pid), time.monotonic()
    time.sleep(seconds)
    c1, t1 = cpu_seconds(console.proc.pid), time.monotonic()
    got = [(c.bytes - b, c.events - e) for c, (b, e) in zip(clients, base)]
    return 100 * (c1 - c0) / (t1 - t0), t1 - t0, got


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--seconds", type=float, default=20)
    args = parser.parse_args()
    st = h.Station(args.build, "zendro-page-bench-", headless=True)
    clients = []
    try:
        link, trace = st.path("rcu2"), st.path("trace.txt")
        st.start_sim("rcu2sim", link, trace, "--speed", "10")
        sock = st.path("tracking.sock")
        console = st.start_console("/S" + sock, "/D" + link, "/P" + st.path("journal"), "/W127.0.0.1:0",
                                   "--headless")

        def port():
            try:
                with open(st.path("Zendro.log"), "rb") as f:
                    m = re.search(rb"http://127\.0\.0\.1:(\d+)/", f.read())
                return m and int(m.group(1))
            except OSError:
                return None
        p = h.wait_for(port, 30)
        if not p:
            raise SystemExit("page_bench: the console did not listen")
        st.start("trackfeed", [st.tool("trackfeed"), "--socket", sock, "--duration", "120", "--repeat",
                               "--gap", "0", "--rise-az", "100", "--max-elev", "70", "--rate", "250"])
        time.sleep(3)
        share, span, _ = measure(console, [], args.seconds)
        print("console CPU, no browser     %.2f %% of one core over %.0f s (during a pass)" % (share, span))
        clients.append(EventClient(p))
        time.sleep(1)
        share, span, got = measure(console, clients, args.seconds)
        print("page bytes per second       %.0f B/s over %.0f s (one browser, during a pass; %.1f events/s)"
              % (got[0][0] / span, span, got[0][1] / span))
        print("console CPU, 1 browser      %.2f %% of one core over %.0f s" % (share, span))
        clients += [EventClient(p, n) for n in range(1, 10)]
        time.sleep(1)
        share, span, got = measure(console, clients, args.seconds)
        print("console CPU, 10 browsers    %.2f %% of one core over %.0f s (%.0f B/s to each)"
              % (share, span, sum(b for b, _ in got) / len(got) / span))
    finally:
        for c in clients:
            c.close()
        st.stop_all()
        st.remove()


if __name__ == "__main__":
    main()
