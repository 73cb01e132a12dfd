#!/usr/bin/env bash
# Makes the README's pictures again: the console on a virtual display of its
# own, on the RCU2 simulator, following a simulated pass; the control dialog is
# taken during the pass, then the I/O dialog is opened with its button and
# taken too. Writes docs/control-dialog.png and docs/io-dialog.png (or into the
# folder given as the first argument).
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-docs}")
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target zendro rcu2sim trackfeed
mkdir -p "$out"

source scripts/scratch.sh screenshot

virtual_display 1400x900x24 || { echo "screenshot: Xvfb did not start" >&2; exit 1; }
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb

# Configuration from the user's folder of a scratch home: the example mask, no reports.
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME/zendro"
cp examples/ElevationLimit.cfg "$XDG_CONFIG_HOME/zendro/"
echo "; no reports while the pictures are taken" >"$XDG_CONFIG_HOME/zendro/WebReport.cfg"

# A fast pass high over the station, and a rotator quick enough to follow it.
./build/rcu2sim --link "$work/rcu2" --speed 12 --seed 7 >"$work/rcu2sim.out" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -e "$work/rcu2" ] && break; sleep 0.1; done
./build/trackfeed --socket "$work/track.sock" --duration 240 --max-elev 70 --rise-az 200 \
  --name "ZENDRO-SAT" --repeat >"$work/trackfeed.out" 2>&1 &
pids+=($!)
repo=$(pwd)
(cd "$work" && exec "$repo/build/zendro" "/D$work/rcu2" "/S$work/track.sock" "/P$work/journal") \
  >"$work/zendro.out" 2>&1 &
pids+=($!)

window() {  # the id of the first window whose title holds $1, waiting up to 20 s
  for _ in $(seq 200); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  echo "screenshot: no window \"$1\"" >&2
  return 1
}

control=$(window "Řízení rotátoru")
xdotool windowmove "$control" 0 0
# The satellite climbs for a minute before it culminates; 70 s in it is high
# in the plot with its track on both sides, and the antenna on it.
sleep 70
import -window "$control" "$out/control-dialog.png"

# The I/O button: 626, 202 (50 x 12) in dialog units, 6/4 and 13/8 pixels each.
xdotool mousemove --window "$control" 976 338 click 1
io=$(window "Ovládání I/O")
xdotool windowmove "$io" 0 0
sleep 3  # the dialog's first answers from the RCU2
import -window "$io" "$out/io-dialog.png"
echo "screenshot: wrote $out/control-dialog.png and $out/io-dialog.png"
