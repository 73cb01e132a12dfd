#!/usr/bin/env bash
# Runs the console. Without a station attached (no /D or /C option given), it
# starts the built-in RCU2 simulator on a pseudo-terminal and trackfeed
# tracking the real satellites of examples/satellites.tle over a station in
# Prague, its clock started inside the sets' epoch and skipping ahead whenever
# the next pass is more than 20 s away, so the console shows a working station
# on real passes. The console points by plan (/L), its best. Any arguments are
# passed to the console (e.g. scripts/run.sh /D/dev/ttyUSB0). The station page
# is served on a free port of 127.0.0.1 unless /W is given, and its address is
# printed with the log's path once the console has opened it.
#
# RUN_BUILD_DIR names a build folder already built (the tests' own): the
# packages and the build are then left as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${RUN_BUILD_DIR:-build}")
if [ -z "${RUN_BUILD_DIR:-}" ]; then
  bash scripts/install-deps.sh
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j "$(nproc)" --target zendro rcu2sim trackfeed
fi

# The console reads its configuration files from its own folder: the demo runs
# a copy of it in build/demo/, beside the example files (an operator's own
# files there are kept), and leaves its log and journal there too. Its window
# module goes beside it, where the console looks for it first.
demo="$build/demo"
mkdir -p "$demo"
for f in zendro zendro-window.so; do
  ln -f "$build/$f" "$demo/$f" 2>/dev/null || cp -f "$build/$f" "$demo/$f"
done
for f in ElevationLimit.cfg WebReport.cfg; do
  [ -e "$demo/$f" ] || cp "examples/$f" "$demo/$f"
done

source scripts/scratch.sh run

args=("$@")
station_given=0 page_given=0 headless=0
for a in "${args[@]}"; do
  case "$a" in
    /[DdCc]*) station_given=1 ;;
    /[Ww]*) page_given=1 ;;
    /[Nn] | --headless) headless=1 ;;
  esac
done
# /W0 has the console take a free port; its log line says which.
[ "$page_given" -eq 1 ] || args=("/W0" "${args[@]}")

if [ "$headless" -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  virtual_display 1280x1024x24 || { echo "run: no display found, and Xvfb did not start" >&2; exit 1; }
  echo "run: no display found; started a virtual one ($DISPLAY) - set DISPLAY to use yours"
fi

socket="$work/tracking.sock"
# Each pass is sent from this long before its AOS, so the antenna is waiting at
# the AOS point when the satellite rises: the simulator's rotator (3 deg/s)
# needs 120 s for its slowest full slew, a whole turn in azimuth.
lead_in=120
if [ "$station_given" -eq 0 ]; then
  "$build/rcu2sim" --link "$work/rcu2" >"$work/rcu2sim.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [ -e "$work/rcu2" ] && break; sleep 0.1; done
  args=("/D$work/rcu2" "${args[@]}")
  "$build/trackfeed" --socket "$socket" --tle examples/satellites.tle --qth 50.0755,14.4378,300 \
    --at "2026-12-21 12:00:00" --max-wait 20 --lead-in "$lead_in" >"$work/trackfeed.out" 2>&1 &
  pids+=($!)
  echo "run: RCU2 simulator on $work/rcu2, satellites of examples/satellites.tle to $socket"
fi

# The console empties its log at start; removing the last run's first keeps its
# page address from being taken for this run's.
rm -f "$demo/Zendro.log"
(
  page=""
  for _ in $(seq 300); do
    page=$(grep -a -o -m1 'stanice na http://[^ ]*/' "$demo/Zendro.log" 2>/dev/null) && break
    sleep 0.1
  done
  if [ -n "$page" ]; then
    echo "run: the station page is on ${page#stanice na }"
  else
    echo "run: the station page has not started (the log's HTTP: line says why)"
  fi
  echo "run: the console logs to $demo/Zendro.log and keeps its journal in $demo/"
) &
pids+=($!)
cd "$demo"
./zendro "/S$socket" /L "${args[@]}"
