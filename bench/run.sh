#!/usr/bin/env bash
# Builds the console, its simulators and every benchmark under bench/, runs the
# benchmarks one after another (never together, so that none disturbs another's
# timing) and prints one table of the results next to the project's targets.
#
#   bench/run.sh [--quick] > bench/RESULTS.md
#
# It installs the Debian packages it needs first (scripts/install-deps.sh).
# Progress goes to standard error, the table (Markdown) to standard output.
# --quick shortens every run for a trial (its numbers are rougher). The build
# folder is build/ unless BUILD_DIR names another one.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
# The Python benchmarks read the journal with Debian's python3-dbfread: they run
# under Debian's interpreter, whichever python3 comes first on PATH.
py=/usr/bin/python3
[ -x "$py" ] || py=python3
quick=0
case "${1:-}" in
  "") ;;
  --quick) quick=1 ;;
  *) echo "usage: bench/run.sh [--quick]   (BUILD_DIR=folder to build elsewhere than build/)" >&2; exit 2 ;;
esac

if [ "$quick" -eq 1 ]; then
  schedule_days=2 cycle_seconds=10 dialog_seconds=10 records=60 window=5 settle=2 rotctl_seconds=3 xvfb_seconds=10 soak_minutes=2 idle_seconds=20
else
  schedule_days=7 cycle_seconds=60 dialog_seconds=30 records=220 window=20 settle=3 rotctl_seconds=10 xvfb_seconds=60 soak_minutes=${SOAK_MINUTES:-10} idle_seconds=60
fi

benches=()
for src in bench/bench_*.cpp; do
  benches+=("$(basename "$src" .cpp)")
done

bash scripts/install-deps.sh >&2
echo "bench: building in $build/ (RelWithDebInfo)" >&2
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
log="$build/bench-build.log"
unbuilt=""
if ! cmake --build "$build" -j "$(nproc)" --target zendro rcu2sim trackfeed "${benches[@]}" >"$log" 2>&1; then
  # One target that does not build must not cost the others their rows: build
  # them one by one, and a benchmark that is not there is reported as failed.
  echo "bench: the build failed; building target by target (log in $log)" >&2
  for target in zendro rcu2sim trackfeed "${benches[@]}"; do
    if ! cmake --build "$build" -j "$(nproc)" --target "$target" >>"$log" 2>&1; then
      echo "bench: $target does not build" >&2
      unbuilt="$unbuilt $target"
    fi
  done
fi

out=$(mktemp -d /tmp/zendro-bench-XXXXXX)
load=$(cut -d' ' -f1-3 /proc/loadavg)

# Runs one benchmark with a time bound; its output goes to $out/<name>.txt and
# its exit status to $out/<name>.rc. A failure is reported in the table, not fatal.
run() {
  local name=$1
  shift
  echo "bench: $name" >&2
  local rc=0
  timeout "${limit:-240}" "$@" >"$out/$name.txt" 2>"$out/$name.err" || rc=$?
  echo "$rc" >"$out/$name.rc"
}

export QT_QPA_PLATFORM=offscreen
for name in "${benches[@]}"; do
  case "$name" in
    bench_control_cycle) run "$name" "$build/$name" "$cycle_seconds" ;;
    bench_control_dialog_qt) run "$name" "$build/$name" "$dialog_seconds" ;;
    bench_record_to_wire) run "$name" "$build/$name" --records "$records" ;;
    bench_http) run "$name" "$build/$name" "$window" ;;
    bench_rotctl_qt) run "$name" "$build/$name" "$rotctl_seconds" ;;
    bench_schedule) limit=900 run "$name" "$build/$name" "$schedule_days" ;;
    bench_console_xvfb_qt | bench_timer_floor_qt) ;;  # run under Xvfb by xvfb_bench below
    *) run "$name" "$build/$name" ;;
  esac
done
run station_bench "$py" bench/station_bench.py --build "$build" --seconds "$window" --settle "$settle"
run page_bench "$py" bench/page_bench.py --build "$build" --seconds "$window"
# The console on a display server of its own (Xvfb); about 5 minutes in all.
limit=$((xvfb_seconds * 6 + 120)) run xvfb_bench "$py" bench/xvfb_bench.py --build "$build" --seconds "$xvfb_seconds"
# The soak runs for its minutes (SOAK_MINUTES, 10 by default), then the idle console.
limit=$((soak_minutes * 60 + idle_seconds + 120)) run soak "$py" bench/soak.py --build "$build" \
  --minutes "$soak_minutes" --idle-seconds "$idle_seconds"

commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
if [ -n "$(git status --porcelain --untracked-files=no 2>/dev/null)" ]; then
  commit="$commit (with uncommitted changes in the tree)"
fi
cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
python3 - "$out" "$quick" "$commit" "$(nproc)" "$cpu" "$load" "$unbuilt" "$build" <<'EOF'
import os, re, sys
out, quick, commit, cores, cpu, load, unbuilt, build = sys.argv[1:]

def text(name):
    try:
        with open(os.path.join(out, name + ".txt")) as f:
            return f.read()
    except OSError:
        return ""

def find(name, pattern):
    m = re.search(pattern, text(name), re.M)
    return [float(g) if re.fullmatch(r"[-+]?[\d.]+", g or "") else g for g in m.groups()] if m else None

def failed(name):
    try:
        rc = open(os.path.join(out, name + ".rc")).read().strip()
    except OSError:
        return "not run"
    err = open(os.path.join(out, name + ".err")).read().strip().splitlines()
    return "failed (exit %s%s)" % (rc, ": " + err[-1] if err else "")

def verdict(ok):
    return "met" if ok else "**missed**"

rows = []
def row(what, name, result, reference="", target="", ok=None):
    if result is None:
        rows.append((what, failed(name), reference, target, ""))
    else:
        rows.append((what, result, reference, target, "" if ok is None else verdict(ok)))

# The (median, p99, max) in ms that a benchmark prints after a line's label.
SPREAD = r"\s+median\s+([\d.]+) ms\s+p99\s+([\d.]+) ms\s+max\s+([\d.]+) ms"

def tick_met(t):
    return t and abs(t[1] - 10) <= 2

def late_met(t):
    return t and t[1] <= 2

def tick_row(what, name, t, reference="timer 10 ms"):
    row(what, name, t and "%.2f ms, %.2f ms (max %.2f ms)" % tuple(t), reference,
        "p99 within 2 ms of 10 ms", tick_met(t))

cc = "bench_control_cycle"
tick_row("Tick period (median, p99)", cc, find(cc, r"^tick period" + SPREAD))

cd = "bench_control_dialog_qt"
cdl = find(cd, r"^dialog tick lateness" + SPREAD)
cdr = find(cd, r"^dialog ticks run\s+([\d.]+) per second")
row("Tick lateness in the control dialog's own driver (median, p99)", cd,
    cdl and "%.2f ms, %.2f ms (max %.2f ms)" % tuple(cdl),
    "after each run tick's time on the 10 ms grid; %s ticks run a second of 100" % (cdr and "%.1f" % cdr[0] or "?"),
    "p99 within 2 ms", late_met(cdl))

rw = "bench_record_to_wire"
lat = find(rw, r"^record to wire" + SPREAD + r"\s+\((\d+) records, (\d+) lost\)")
floor = find(rw, r"^floor\s+median\s+([\d.]+) ms\s+p99\s+([\d.]+) ms")
row("Record-to-wire latency (median, p99)", rw,
    lat and floor and "%.1f ms, %.1f ms (%d records, %d lost)" % (lat[0], lat[1], lat[3], lat[4]),
    floor and "floor %.1f ms, %.1f ms [1]" % tuple(floor),
    "median within 10 ms of the floor", lat and floor and lat[0] - floor[0] <= 10 and lat[4] == 0)

tps = find(cc, r"^transactions\s+([\d.]+) per second")
ideal = find(cc, r"^ideal\s+([\d.]+) per second")
ideal_pty = find(cc, r"^ideal on a pty\s+([\d.]+) per second")
row("Transactions per second", cc,
    tps and ideal_pty and "%.2f /s (%.1f %% of the pty ideal)" % (tps[0], 100 * tps[0] / ideal_pty[0]),
    ideal and ideal_pty and "ideal %.2f /s on a pty, %.2f /s at 57600 baud [2]" % (ideal_pty[0], ideal[0]),
    ">= 95 % of ideal", tps and ideal_pty and tps[0] >= 0.95 * ideal_pty[0])
dtps = find(cd, r"^transactions\s+([\d.]+) per second")
dideal = find(cd, r"^ideal\s+([\d.]+) per second at 57600 baud, ([\d.]+) on a pty")
row("Transactions per second in the control dialog", cd,
    dtps and dideal and "%.2f /s (%.1f %% of the pty ideal)" % (dtps[0], 100 * dtps[0] / dideal[1]),
    dideal and "ideal %.2f /s on a pty, %.2f /s at 57600 baud [2]" % (dideal[1], dideal[0]),
    ">= 95 % of ideal", dtps and dideal and dtps[0] >= 0.95 * dideal[1])

sb = "station_bench"
cpu_line = r"^console CPU KIND\s+([\d.]+) % of one core over ([\d.]+) s \(UI thread ([\d.]+ %|n/a), link thread ([\d.]+ %|n/a); ([\d.]+) requests/s, (\d+) position requests\)"
idle = find(sb, cpu_line.replace("KIND", "idle"))
busy = find(sb, cpu_line.replace("KIND", "pass"))
def cpu_text(w):
    return w and "%.2f %% of a core (UI thread %s, link thread %s)" % (w[0], w[2], w[3])
row("Console CPU, idle (no tracking records)", sb, cpu_text(idle),
    idle and "%.0f s, %.1f requests/s on the line" % (idle[1], idle[4]), "< 1 % of a core",
    idle and idle[0] < 1)
row("Console CPU, during a pass", sb, cpu_text(busy),
    busy and "%.0f s, a record every 500 ms, %.1f requests/s, %d of them position requests"
    % (busy[1], busy[4], busy[5]))
mem = find(sb, r"^peak memory \(VmHWM\)\s+([\d.]+) MB")
row("Peak memory (VmHWM)", sb, mem and "%.1f MB" % mem[0], "after both windows", "< 80 MB",
    mem and mem[0] < 80)
first = find(sb, r"^start to first request\s+([\d.]+) ms")
row("Start to the first request on the wire", sb, first and "%.0f ms" % first[0],
    "from starting zendro to the first byte on its pty")

li = "bench_link_idle"
link_lines = [l.strip() for l in text(li).splitlines() if "%" in l]
if os.path.exists(os.path.join(out, li + ".rc")):
    row("Link thread CPU, idle", li, "; ".join(link_lines) if link_lines else text(li).strip() or None,
        idle and "in the running console: %s" % idle[3])
else:
    row("Link thread CPU, idle", sb, idle and idle[3], "in the running console (bench_link_idle absent)")

jn = "bench_journal"
rec = find(jn, r"^one minute record\s+median\s+([\d.]+) us\s+min\s+([\d.]+) us\s+max\s+([\d.]+) us")
day = find(jn, r"^day file creation \+ record\s+median\s+([\d.]+) us\s+min\s+([\d.]+) us\s+max\s+([\d.]+) us")
row("Journal minute record", jn, rec and "%.1f us (max %.1f us)" % (rec[0], rec[2]), "median")
row("Journal day file creation", jn, day and "%.1f us (max %.1f us)" % (day[0], day[2]),
    "median, with its first record")
pr = "bench_pass_report"
acc = find(pr, r"^per 10 ms tick\s+0 us before \(no pass report\), ([\d.]+) us after")
per = find(pr, r"^record\s+([\d.]+) us in the pass report")
blk = find(pr, r"^status block\s+([\d.]+) us with a pass")
end = find(pr, r"^pass end\s+([\d.]+) us")
row("Pass accounting per tick", pr, acc and per and blk and end and
    "%.4f us during a pass (%.3f us a record, %.3f us a status block, %.0f us at the pass's end)"
    % (acc[0], per[0], blk[0], end[0]), "none before the pass report; in simulated time, 15-minute passes")
month = find(pr, r"^month file\s+(\d+) bytes for (\d+) passes")
kept = find(pr, r"^samples kept\s+(\d+) bytes in (\d+) files of (\d+) samples")
bound = find(pr, r"^samples kept, bound\s+(\d+) bytes")
row("Pass files on disk", pr, month and kept and bound and
    "month file %.0f kB (%d passes); samples kept %.1f MB, at most %.1f MB" %
    (month[0] / 1000, month[1], kept[0] / 1e6, bound[0] / 1e6),
    kept and "100 passes a day for 31 days; the last %d passes of %d samples each" % (kept[1], kept[2]))
sp = "bench_skyplot_qt"
paint = find(sp, r"^sky plot paint\s+median\s+([\d.]+) us\s+min\s+([\d.]+) us\s+max\s+([\d.]+) us")
row("Sky plot paint", sp, paint and "%.2f ms (max %.2f ms)" % (paint[0] / 1000, paint[2] / 1000),
    "median, one whole paint at the dialog's size")

rc = "bench_rotctl_qt"
pw = find(rc, r"^P to wire" + SPREAD + r"\s+\((\d+) commands, (\d+) lost\)")
pfloor = find(rc, r"^floor\s+median\s+([\d.]+) ms\s+p99\s+([\d.]+) ms")
row("Network rotator: P to the position frame (median, p99)", rc,
    pw and "%.1f ms, %.1f ms (%d commands, %d lost)" % (pw[0], pw[1], pw[3], pw[4]),
    pfloor and "floor %.1f ms, %.1f ms [3]" % tuple(pfloor))
rtrip = find(rc, r"^p round trips\s+(\d+) per second \(median ([\d.]+) ms\)")
dtrip = find(rc, r"^rotctld -m 1\s+(\d+) per second \(median ([\d.]+) ms\)")
row("Network rotator: p round trips, one client", rc,
    rtrip and "%d /s (median %.3f ms)" % tuple(rtrip),
    dtrip and "rotctld -m 1: %d /s (median %.3f ms); ratio %.2f" % (dtrip[0], dtrip[1], rtrip[0] / dtrip[0])
    if rtrip and dtrip and dtrip[0] else "rotctld -m 1 not measured",
    "no slower than rotctld", rtrip and dtrip and rtrip[0] >= dtrip[0])
rcl = find(rc, r"^tick lateness, 8 pollers" + SPREAD)
rcr = find(rc, r"^ticks run, 8 pollers\s+([\d.]+) per second")
row("Tick lateness while 8 network clients poll flat out", rc, rcl and "%.2f ms, %.2f ms (max %.2f ms)" % tuple(rcl),
    "after each run tick's time on the 10 ms grid; %s ticks run a second of 100" % (rcr and "%.1f" % rcr[0] or "?"),
    "p99 within 2 ms", late_met(rcl))

ob = "bench_orbit"
prop = find(ob, r"^propagations ([\d.]+) per second; python3-sgp4 SatrecArray ([\d.]+) per second \((.*)\); ratio ([\d.]+)")
row("Orbit propagations per second", ob, prop and "%.0f /s" % prop[0],
    prop and "python3-sgp4 SatrecArray %.0f /s in the same run (%s): ratio %.1f" % (prop[1], prop[2], prop[3]))
for layout, name in (("tle", "TLE"), ("json", "OMM JSON"), ("csv", "OMM CSV"), ("xml", "OMM XML")):
    cat = find(ob, r"^read (\d+) sets as " + layout + r": (\d+) read in ([\d.]+) ms, peak memory ([\d.]+) MB above "
               r"([\d.]+) MB \(file ([\d.]+) MB\)")
    row("Reading a catalogue of 30000 sets as %s" % name, ob,
        cat and "%.1f ms, %.1f MB peak memory" % (cat[2], cat[3]),
        cat and "file %.1f MB; %d of %d sets read; memory above a process that reads an empty file (%.1f MB)"
        % (cat[5], cat[1], cat[0], cat[4]))
table = find(ob, r"^pass table 24 h, 200 satellites ([\d.]+) s wall, ([\d.]+) s CPU")
row("trackfeed --passes 24, 200 satellites", ob, table and "%.2f s (%.2f s CPU)" % tuple(table))
vs_ref = find(ob, r"^passes 24 h, (\d+) satellites ([\d.]+) s; python3-skyfield find_events ([-\d.]+) s; ratio ([\d.]+); "
              r"(\d+) of its (\d+) events within 1 s, (\d+) refined; (\d+) of our (\d+) in the window")
row("Passes of 200 satellites over a day against python3-skyfield's find_events", ob,
    vs_ref and "%.3f s (%.1f times faster)" % (vs_ref[1], vs_ref[3]),
    vs_ref and "find_events %.3f s in the same run; of its %d rises, culminations and sets %d within 1 s as it "
    "gives them, %d with its rises and sets refined on its own elevation (it leaves them up to seconds late); "
    "%d of our %d in the window within 1 s of those" % (vs_ref[2], vs_ref[5], vs_ref[4], vs_ref[6], vs_ref[7],
                                                       vs_ref[8]),
    ">= 20 times faster, all within 1 s",
    vs_ref and vs_ref[3] >= 20 and vs_ref[6] == vs_ref[5] and vs_ref[7] == vs_ref[8])
plan = find(ob, r"^day plan 24 h, 10000 satellites ([\d.]+) s wall, ([\d.]+) s CPU, peak memory ([\d.]+) MB")
row("trackfeed --plan 24, 10000 satellites", ob, plan and "%.2f s (%.2f s CPU), %.0f MB peak" % tuple(plan),
    "a made-up catalogue like the one above, one core", "< 5 s, < 200 MB", plan and plan[1] < 5 and plan[2] < 200)
first_rec = find(ob, r"^first record, 60000 sets ([-\d.]+) s after start")
row("trackfeed's first record with 60000 sets", ob, first_rec and "%.2f s" % first_rec[0],
    "from starting trackfeed (no --sat) to its first record on the socket", "<= 2 s",
    first_rec and 0 <= first_rec[0] <= 2)
feed = find(ob, r"^trackfeed during a pass ([\d.]+) % of one core \(([\d.]+) s CPU in ([\d.]+) s")
row("trackfeed CPU during a pass", ob, feed and "%.3f %% of a core" % feed[0],
    feed and "%.0f s, a record every 500 ms with both tracks" % feed[2])

sc = "bench_schedule"
week = find(sc, r"^schedule (\d+) days: the plan ahead of both on (\d+) days; moves lost by the plan (\d+)")
row("Day plan against today's rule and a greedy scheduler", sc,
    week and "ahead on %d of %d days, %d moves lost" % (week[1], week[0], week[2]),
    "priority x minutes within 3 deg, flown through the console (/L) on the small rotator; tables below",
    "ahead every day, no move lost", week and week[1] == week[0] and week[2] == 0)

sk = "soak"
soak = find(sk, r"^soak (\d+) min: rss ([\d.]+) MB at minute 2, ([\d.]+) MB at the end \(growth ([-+\d.]+) MB\); "
            r"descriptors (\d+) -> (\d+); threads (\d+) -> (\d+); cpu ([\d.]+) % of one core")
flat = find(sk, r"^soak flat from minute 2: (\w+)")
tx = find(sk, r"^soak transactions: (\d+) sent, (\d+) answered, (\d+) timed out, (\d+) link restarts; ([\d.]+) /s")
rot = find(sk, r"^soak rotator clients: (.*)$")
row("Soak, headless at full load: memory, descriptors, threads", sk,
    soak and "%.1f -> %.1f MB, %d -> %d descriptors, %d -> %d threads from minute 2 to %d"
    % (soak[1], soak[2], soak[4], soak[5], soak[6], soak[7], soak[0]),
    "25 tx/s, a record every 110 ms, a report a second to a slow server, rotator clients: %s" % (rot[0] if rot else "?"),
    "flat from minute 2", flat and flat[0] == "yes")
row("Soak: transactions and CPU", sk,
    tx and soak and "%.2f /s, %d sent, %d unanswered (%d timed out), %d link restarts; cpu %.2f %% of a core"
    % (tx[4], tx[0], tx[0] - tx[1], tx[2], tx[3], soak[8]),
    "the journal's counters", "none lost beyond the protocol's timeouts", tx and tx[0] - tx[1] <= tx[2] + 1)
hidle = find(sk, r"^headless idle cpu: ([\d.]+) % of one core over (\d+) s")
row("Headless console CPU, idle", sk, hidle and "%.2f %% of a core" % hidle[0],
    hidle and "%d s, no records, no reports, 25 requests/s on the line" % hidle[1], "< 0.3 % of a core",
    hidle and hidle[0] < 0.3)

pt = "bench_pointing"
hb = "bench_http"
tick_at = r"^tick, KIND" + SPREAD
quiet = find(hb, tick_at.replace("KIND", "no browser"))
loaded = find(hb, tick_at.replace("KIND", "200 requests/s"))
hostile = find(hb, tick_at.replace("KIND", "bad input"))
rate = find(hb, r"tick, 200 requests/s.*\n(?:late, .*\n)?\s+(\d+) of (\d+) requests answered 200 \(([\d.]+) per second\)")
tick_row("Tick period with the station page under 200 requests/s (median, p99)", hb, loaded,
    quiet and rate and "no browser: p99 %.2f ms; %d of %d requests answered, %.0f /s"
    % (quiet[1], rate[0], rate[1], rate[2]))
tick_row("Tick period with the station page under bad input (median, p99)", hb, hostile,
    "1000 connections at once, 40 stalled clients, traversal attempts, every 0.5 s")
late_at = r"^late, KIND" + SPREAD
monitored = find(hb, late_at.replace("KIND", "monitoring 200/s"))
quiet_late = find(hb, late_at.replace("KIND", "no browser"))
monitor_rate = find(hb, r"tick, monitoring 200/s.*\n(?:late, .*\n)?\s+(\d+) of (\d+) requests answered 200")
row("Tick lateness while /metrics and /api/passes are fetched 200 times a second (median, p99)", hb,
    monitored and "%.2f ms, %.2f ms (max %.2f ms)" % tuple(monitored),
    quiet_late and monitor_rate and "no browser: p99 %.2f ms; %d of %d requests answered"
    % (quiet_late[1], monitor_rate[0], monitor_rate[1]), "p99 within 2 ms", monitored and monitored[1] <= 2)
logins_late = find(hb, late_at.replace("KIND", "20 logins/s"))
logins_rate = find(hb, r"tick, 20 logins/s.*\n(?:late, .*\n)?\s+(\d+) of (\d+) requests answered 200 \(([\d.]+) per second\)")
row("Tick lateness while 20 logins a second are tried (median, p99)", hb,
    logins_late and "%.2f ms, %.2f ms (max %.2f ms)" % tuple(logins_late),
    logins_rate and "%d of %d logins answered as expected, %.1f /s; half right, half guesses"
    % tuple(logins_rate), "p99 within 2 ms", logins_late and logins_late[1] <= 2)
to_wire = r"^KIND to wire\s+median\s+([\d.]+) ms\s+p99\s+([\d.]+) ms"
page_wire = find(hb, to_wire.replace("KIND", "page"))
dialog_wire = find(hb, to_wire.replace("KIND", "dialog"))
row("Typed target to its position frame: page POST against the dialog's boxes (median)", hb,
    page_wire and dialog_wire and "page %.2f ms, dialog %.2f ms" % (page_wire[0], dialog_wire[0]),
    page_wire and "p99 page %.2f ms, dialog %.2f ms; the frame in rcu2sim's trace" % (page_wire[1], dialog_wire[1]),
    "page within 50 ms of the dialog", page_wire and dialog_wire and page_wire[0] - dialog_wire[0] <= 50)
metrics_text = find(hb, r"^metrics text\s+(\d+) bytes, built in ([\d.]+) us")
notify = find(hb, r"^notify_tick\s+([\d.]+) ns per tick without a manager, ([\d.]+) ns with one")
row("Metrics text and the watchdog ping", hb,
    metrics_text and notify and "%d bytes built in %.2f us per snapshot; notify_tick %.1f ns per tick "
    "(%.1f ns without a manager)" % (metrics_text[0], metrics_text[1], notify[1], notify[0]), "a snapshot at most every 100 ms; a tick every 10 ms")
pb = "page_bench"
page_rate = find(pb, r"^page bytes per second\s+([\d.]+) B/s over ([\d.]+) s .*; ([\d.]+) events/s\)")
row("Station page: bytes per second to one browser during a pass", pb,
    page_rate and "%.0f B/s (%.1f events/s)" % (page_rate[0], page_rate[2]),
    page_rate and "event stream, %.0f s" % page_rate[1])
page_cpu = {k: find(pb, r"^console CPU, %s\s+([\d.]+) %% of one core" % k)
            for k in ("no browser", "1 browser", "10 browsers")}
row("Console CPU with the station page open during a pass", pb,
    all(page_cpu.values()) and "%.2f %% with 1 browser, %.2f %% with 10" % (page_cpu["1 browser"][0],
                                                                          page_cpu["10 browsers"][0]),
    page_cpu["no browser"] and "%.2f %% with /W and no browser" % page_cpu["no browser"][0])

xb = "xvfb_bench"
xvfb_targets = {"idle": 0.5, "pass": 1.0}
xvfb_idle = find(xb, r"^xvfb idle\s+console ([\d.]+) %")
xvfb_peer = find(xb, r"^xvfb peer\s+console ([\d.]+) %")
for name in ("idle", "pass", "io", "pass-io", "mask360", "mask3600", "fast", "floor", "peer"):
    xcpu = find(xb, r"^xvfb %s\s+console ([\d.]+) %% of one core over ([\d.]+) s; X server ([\d.]+) %%; "
                   r"peak memory ([\d.]+) MB; (.*)$" % re.escape(name))
    threads = find(xb, r"^xvfb %s\s+threads: (.*)$" % re.escape(name))
    wakes = find(xb, r"^xvfb %s\s+wake-ups per second: (.*)$" % re.escape(name))
    tk = find(xb, r"^xvfb %s\s+tick lateness" % re.escape(name) + SPREAD)
    runs = find(xb, r"^xvfb %s\s+ticks run\s+([\d.]+) per second" % re.escape(name))
    result = xcpu and "%.2f %% of a core (%s; wake-ups per second: %s); X server %.2f %%; tick lateness %s%s; %.1f MB" % (
        xcpu[0], threads[0] if threads else "threads n/a", wakes[0] if wakes else "n/a", xcpu[2],
        "%.2f / %.2f ms (median / p99)" % (tk[0], tk[1]) if tk else "n/a",
        ", %.1f ticks run a second" % runs[0] if runs else "", xcpu[3])
    target, ok = "tick lateness p99 within 2 ms, < 80 MB", xcpu and late_met(tk) and xcpu[3] < 80
    if name in xvfb_targets:
        target = "< %g %% of a core, " % xvfb_targets[name] + target
        ok = ok and xcpu[0] < xvfb_targets[name]
        if name == "idle":
            target = "below the peer's, " + target
            ok = ok and xvfb_peer and xcpu[0] < xvfb_peer[0]
    elif name == "io":
        target = "adds < 0.5 % to idle, " + target
        ok = ok and xvfb_idle and xcpu[0] - xvfb_idle[0] < 0.5
    elif name in ("floor", "peer"):
        target, ok = "", None  # what any console with a 10 ms toolkit timer pays; the reference program
    row("Console under Xvfb: " + name, xb, result, xcpu and "%s; %.0f s" % (xcpu[4], xcpu[1]), target, ok)

known = {cc, cd, rw, sb, li, jn, sp, rc, ob, pt, hb, pb, xb, sk, pr, sc}
for f in sorted(os.listdir(out)):
    name = f[:-3]
    if f.endswith(".rc") and name not in known:
        lines = [" ".join(l.split()) for l in text(name).strip().splitlines()]
        row("Other: " + name, name, "; ".join(lines) if lines else None)

print("# Benchmark results%s" % (" (quick run)" if quick == "1" else ""))
print()
print("`bench/run.sh%s` at commit %s, built in %s/, on %s cores (%s); load average before the run %s."
      % (" --quick" if quick == "1" else "", commit, build.rstrip("/"), cores, cpu, load))
if unbuilt.strip():
    print()
    print("**Did not build:** %s; their rows are missing or come from an earlier build." % unbuilt.strip())
print()
print("| Measure | Result | Reference | Target | |")
print("|---|---|---|---|---|")
for r in rows:
    print("| " + " | ".join(str(c) for c in r) + " |")
print()
explain = re.search(r"^floor explained\s+(.*)$", text(rw), re.M)
print("[1] Floor: %s." % (explain.group(1) if explain else "not measured"))
print("[2] The benchmarks run on pseudo-terminals, where a frame takes no time on the line, so the rate is "
      "judged against the pty ideal (10 ms ticks, 20 ms send delay, answer collected on the next tick); "
      "the 57600 baud ideal adds the 13-byte request and the 13- or 133-byte answer. On a pty an answer can "
      "also arrive just before the tick that falls 20 ms after the request's (the ticks run a little late) and "
      "be collected one tick sooner, so a run can pass the pty ideal.")
print("[3] Floor of a network P: a send opportunity every 40 ms on a pty (transactions back to back), "
      "then the 20 ms send delay; the frame's time is when rcu2sim took it (its trace, in whole ms).")
def section(title, name, intro):
    """A section of the tables a simulated-time benchmark prints whole."""
    print()
    print("## " + title)
    print()
    tables = text(name).strip()
    if tables and open(os.path.join(out, name + ".rc")).read().strip() == "0":
        print(intro)
        print()
        print(tables)
    else:
        print(name + " " + failed(name) + ".")

section("Pointing quality", pt,
        "Simulated time, so the same on every machine: the passes of the console (lead target with the "
        "hysteresis given) and of the peers' strategies on the same small rotator (`rcu2sim --rotator small`).")
section("Scheduling", sc,
        "Simulated time: the example satellites with the priorities of bench/schedule_priorities.txt, "
        "flown through the console with planned pointing (/L) on the small rotator, for three choosers.")
EOF
echo "bench: raw outputs in $out" >&2
