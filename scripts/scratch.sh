# Sourced by the scripts that run the console beside its simulators: makes the
# scratch folder $work (/tmp/zendro-<name>-XXXXXX, name the first argument) and,
# on exit, ends every child whose id is in $pids and removes the folder.
work=$(mktemp -d "/tmp/zendro-${1:-run}-XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
