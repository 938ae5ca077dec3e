# Sourced by the benchmark scripts. bench_scratch makes the scratch directory $tmp; both it and
# the X server go when the script ends.
bench_scratch() {
  tmp=$(mktemp -d)
  xvfb_pid=
  trap 'bench_cleanup' EXIT
}
bench_cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$tmp"
}

# start_xvfb starts a private Xvfb of the given geometry on the first
# free display from :90 and exports DISPLAY; sets xvfb_pid for the caller's cleanup. The
# terminals draw in one named font (fonts-dejavu-core), so figures compare across machines.
#   start_xvfb 1600x1000x24
start_xvfb() {
  local d display=
  for d in $(seq 90 140); do
    if [ ! -e "/tmp/.X11-unix/X$d" ] && [ ! -e "/tmp/.X$d-lock" ]; then display=":$d"; break; fi
  done
  [ -n "$display" ] || { echo "no free X display" >&2; return 1; }
  Xvfb "$display" -screen 0 "$1" -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  sleep 1
  export DISPLAY=$display
}

export VELMORA_TERMINAL_FONT="${VELMORA_TERMINAL_FONT:-DejaVu Sans Mono}"
