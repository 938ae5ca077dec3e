#!/usr/bin/env bash
# Memory of velmora-term: the resident set idle, and its growth once 10,000 lines of
# scroll-back are filled at 100 and at 200 columns (full lines of text, the worst case
# for a store that trims trailing blanks).
#   bench/term_memory.sh [BUILD_DIR]
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
tmp=$(mktemp -d)
xvfb_pid=
term_pid=
cleanup() {
  [ -n "$term_pid" ] && kill "$term_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

. "$(dirname "$0")/start_xvfb.sh"
start_xvfb 3000x1200x24
export XDG_RUNTIME_DIR="$tmp/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

rss_kib() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }
# The resident set once it has stopped changing (polled every 200 ms).
settled_rss() {
  local pid=$1 last=-1 now same=0
  while [ $same -lt 5 ]; do
    sleep 0.2
    now=$(rss_kib "$pid")
    if [ "$now" = "$last" ]; then same=$((same + 1)); else same=0; fi
    last=$now
  done
  echo "$last"
}

rows=24
printf '%-8s %12s %12s %14s\n' columns "idle MiB" "filled MiB" "growth MiB"
for cols in 100 200; do
  lines=$((10000 + rows))
  awk -v cols="$cols" -v n="$lines" 'BEGIN { s = ""; for (i = 33; i < 127; i++) s = s sprintf("%c", i);
    for (k = 0; k < n; k++) { o = (k * 7) % 94; line = ""; while (length(line) < cols) line = line substr(s, o + 1);
    print substr(line, 1, cols - 1) } }' > "$tmp/lines$cols.txt"
  # The child waits for a go signal (a file), so the idle size is taken before any output.
  "$build/velmora-term" -geometry "${cols}x${rows}" -e sh -c \
    "while [ ! -e '$tmp/go$cols' ]; do sleep 0.1; done; cat '$tmp/lines$cols.txt'; exec sleep 1000" &
  term_pid=$!
  idle=$(settled_rss "$term_pid")
  touch "$tmp/go$cols"
  sleep 1
  filled=$(settled_rss "$term_pid")
  kill "$term_pid"; wait "$term_pid" 2>/dev/null || true; term_pid=
  awk -v c="$cols" -v i="$idle" -v f="$filled" 'BEGIN { printf "%-8s %12.1f %12.1f %14.1f\n", c, i / 1024, f / 1024, (f - i) / 1024 }'
done
