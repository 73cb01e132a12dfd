# Sourced by the scripts that run the console beside its simulators: makes the
# scratch folder $work (/tmp/zendro-<name>-XXXXXX, name the first argument) and,
# on exit, ends every child whose id is in $pids and removes the folder; and
# offers virtual_display.
work=$(mktemp -d "/tmp/zendro-${1:-run}-XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# virtual_display WxHxD: an X server of that screen on a display number it
# picks itself (written to fd 3), exported as DISPLAY; fails when none starts.
virtual_display() {
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || return 1
  export DISPLAY=":$(head -n1 "$work/display")"
}
