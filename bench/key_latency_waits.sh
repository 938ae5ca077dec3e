#!/usr/bin/env bash
# What the GUI thread waits for while a flooding pane is worked in on a busy machine
# (key_latency_waits), offscreen and under one private Xvfb, RUNS times each.
#   bench/key_latency_waits.sh [BUILD_DIR]     (EVENTS=60, LOAD=15, RUNS=1 by default)
# BEFORE=path/to/an/older/build/directory measures that build too, in turn with this one.
# RARE=1: the things done now and then (link click, Shift+click, copy, context menu, hover, quit);
# NO_SYNCHRONIZED=1 with it: no session draws with synchronized output.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
runs=${RUNS:-1}
args=(--events "${EVENTS:-60}" --load "${LOAD:-15}")
[ -n "${RARE:-}" ] && args+=(--rare)
[ -n "${NO_SYNCHRONIZED:-}" ] && args+=(--no-synchronized)
. "$(dirname "$0")/start_xvfb.sh"
bench_scratch
start_xvfb 1600x1000x24
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(uname -r)"
builds=("$build")
[ -n "${BEFORE:-}" ] && builds=("$(cd "$BEFORE" && pwd)" "$build")
for run in $(seq "$runs"); do
  for platform in offscreen xcb; do
    for b in "${builds[@]}"; do
      echo "== run $run, $platform, $b ($(uptime | sed 's/.*load/load/'))"
      QT_QPA_PLATFORM=$platform "$b/key_latency_waits" "${args[@]}" 2>/dev/null
    done
  done
done
