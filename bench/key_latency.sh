#!/usr/bin/env bash
# Key to echo on the screen, under one Xvfb: velmora-term running cat (the terminal's echo),
# then the app's tile grid with one session's shell typed into, alone and with eight other
# sessions running `yes` at once.
#   bench/key_latency.sh [BUILD_DIR]     (KEYS=200 by default)
# BEFORE=path/to/an/older/velmora-term measures that build too, in the same run.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
keys=${KEYS:-200}
. "$(dirname "$0")/start_xvfb.sh"
bench_scratch
start_xvfb 1600x1000x24
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(uname -r), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$keys keys each, 13 pt $VELMORA_TERMINAL_FONT"
# A steady cursor, so only the echo changes what is watched.
steady_cat=(sh -c "printf '\\033[2 q'; exec cat")
"$build/key_latency" --keys "$keys" --external "$build/velmora-term" -g 80x24 -e "${steady_cat[@]}"
if [ -n "${BEFORE:-}" ]; then
  "$build/key_latency" --keys "$keys" --external "$BEFORE" -g 80x24 -e "${steady_cat[@]}"
fi
"$build/key_latency" --keys "$keys" --floods 0 2>/dev/null
"$build/key_latency" --keys "$keys" --floods 8 2>/dev/null
