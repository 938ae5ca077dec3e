#!/usr/bin/env bash
# Responsiveness while a child floods the view: the longest gap between two turns of the
# main event loop (and the 99th percentile), under Xvfb, for three kinds of output.
#   bench/term_responsiveness.sh [BUILD_DIR]     (SECONDS_EACH=6 by default)
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
each=${SECONDS_EACH:-6}
. "$(dirname "$0")/start_xvfb.sh"
bench_scratch

start_xvfb 1600x1000x24
export XDG_RUNTIME_DIR="$tmp/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(uname -r)"
echo "view 120x40 cells, each flood runs ${each} s (or until the child ends)"
run() {
  printf '%-14s ' "$1"
  shift
  if [ "$1" = -n ]; then
    "$build/view_responsiveness" "$@" 2>/dev/null
  else
    "$build/view_responsiveness" "$each" "$@" 2>/dev/null
  fi
}
run "ascii (yes)" /usr/bin/yes "The quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJ"
run "sgr colour" /bin/sh -c 'while :; do printf "\033[31mred\033[32mgreen\033[1;34mblue\033[0;7minv\033[0m \033[38;5;208m256\033[38;2;10;200;30mrgb\033[0m "; done'
run "cjk + emoji" /usr/bin/yes "日本語の文字を表示する端末 😀👍 漢字かなカナ 東京大阪 世界"
# Nine 41 x 10 views in one window, all flooding at once (the tile grid's worst case).
run "nine ascii" -n 9 "$each" /usr/bin/yes "The quick brown fox jumps over the lazy dog 0123456789"
run "nine sgr" -n 9 "$each" /bin/sh -c 'while :; do printf "\033[31mred\033[32mgreen\033[1;34mblue\033[0;7minv\033[0m \033[38;5;208m256\033[38;2;10;200;30mrgb\033[0m "; done'
