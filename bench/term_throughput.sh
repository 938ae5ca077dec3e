#!/usr/bin/env bash
# End-to-end throughput: `TERMINAL -e cat FILE` for velmora-term and the other terminals
# installed, under one Xvfb, interleaved, median of five runs, with the start-up (the same
# command on an empty file) subtracted; beside the bare pty reader, the physical limit.
#   bench/term_throughput.sh [BUILD_DIR]     (SIZE_MB=8 RUNS=5 by default)
# TERMINALS="velmora-term,kitty" limits the run to those (the bare reader always runs).
# Ends with velmora-term's parsing limit: each input through its screen alone, no pty, no GUI.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
size_mb=${SIZE_MB:-8}
runs=${RUNS:-5}
. "$(dirname "$0")/start_xvfb.sh"
bench_scratch

# --- Inputs, deterministic. Lines fit 80 columns so every terminal scrolls the same text.
bytes=$((size_mb * 1000 * 1000))
awk -v n="$bytes" 'BEGIN { s = ""; for (i = 33; i < 127; i++) s = s sprintf("%c", i);
  t = 0; k = 0; while (t < n) { o = (k * 7) % 94; line = substr(s s, o + 1, 79); print line; t += 80; k++ } }' > "$tmp/ascii.txt"
awk -v n="$bytes" 'BEGIN { s = ""; for (i = 33; i < 127; i++) s = s sprintf("%c", i);
  t = 0; k = 0; while (t < n) { line = ""; for (c = 0; c < 79; c++) { line = line sprintf("\033[38;5;%dm%c", (k + c) % 256, substr(s, (k + c) % 94 + 1, 1)) }
  line = line "\033[0m"; print line; t += length(line) + 1; k++ } }' > "$tmp/sgr.txt"
awk -v n="$bytes" 'BEGIN { split("日 本 語 の 文 字 端 末 表 示 漢 字 仮 名 東 京 大 阪 世 界", cjk, " ");
  split("😀 👍 🎉 🚀 ✅ 🔥", emoji, " "); t = 0; k = 0;
  while (t < n) { line = ""; for (c = 0; c < 30; c++) line = line cjk[(k + c) % 20 + 1];
  for (c = 0; c < 4; c++) line = line emoji[(k + c) % 6 + 1]; line = line " ok"; print line; t += length(line) + 1; k++ } }' > "$tmp/cjk.txt"
: > "$tmp/empty.txt"

# --- One X server for every terminal.
start_xvfb 1600x1000x24
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_CACHE_HOME="$tmp/home/.cache"
export XDG_RUNTIME_DIR="$tmp/runtime" LIBGL_ALWAYS_SOFTWARE=1
# The other terminals in the same font and size where they take one from a file (the command
# lines are split on spaces, so the family cannot go there).
printf 'XTerm*faceName: %s\nXTerm*faceSize: 13\n' "$VELMORA_TERMINAL_FONT" > "$tmp/xterm.res"
export XENVIRONMENT="$tmp/xterm.res"
printf 'font_family %s\nfont_size 13\n' "$VELMORA_TERMINAL_FONT" > "$tmp/kitty.conf"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# name|command prefix (the file is appended)
# Every terminal at the same grid (the lines are 79 columns: none wraps).
grid=100x30
candidates=(
  "bare pty reader|$build/pty_reader cat"
  "velmora-term|$build/velmora-term -g $grid -e cat"
  "xterm|xterm -geometry $grid -e cat"
  "alacritty|alacritty -o window.dimensions.columns=${grid%x*} -o window.dimensions.lines=${grid#*x} -e cat"
  "kitty|kitty --config $tmp/kitty.conf -o initial_window_width=${grid%x*}c -o initial_window_height=${grid#*x}c cat"
  "xfce4-terminal|xfce4-terminal --disable-server --geometry $grid -x cat"
)
# BEFORE=path/to/an/older/velmora-term runs that build too, in the same rounds.
if [ -n "${BEFORE:-}" ]; then
  candidates+=("velmora-term before|$BEFORE -g $grid -e cat")
fi
terminals=()
for c in "${candidates[@]}"; do
  cmd=${c#*|}
  if [ -n "${TERMINALS:-}" ] && [ "${c%%|*}" != "bare pty reader" ] && [[ ",$TERMINALS," != *",${c%%|*},"* ]]; then
    continue
  fi
  exe=${cmd%% *}
  if command -v "$exe" >/dev/null 2>&1 && timeout 60 $cmd "$tmp/empty.txt" >/dev/null 2>&1; then
    terminals+=("$c")
  else
    echo "skipping ${c%%|*} (not installed or does not start here)" >&2
  fi
done

timed() { # prints seconds taken by the command
  local start=$EPOCHREALTIME
  timeout 600 "$@" >/dev/null 2>&1 || true
  local end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

inputs=(ascii sgr cjk)
declare -A results
for round in $(seq 1 "$runs"); do
  for input in "${inputs[@]}"; do
    for t in "${terminals[@]}"; do
      name=${t%%|*}; cmd=${t#*|}
      results["$name|$input|empty"]+="$(timed $cmd "$tmp/empty.txt") "
      results["$name|$input|file"]+="$(timed $cmd "$tmp/$input.txt") "
    done
  done
  echo "round $round of $runs done" >&2
done

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(uname -r)"
echo "inputs: ${size_mb} MB each; median of $runs runs; start-up (empty file) subtracted"
echo "every terminal at $grid cells, 13 pt $VELMORA_TERMINAL_FONT"
for input in "${inputs[@]}"; do
  size=$(stat -c %s "$tmp/$input.txt")
  echo
  echo "== $input ($size bytes)"
  printf '%-16s %9s %9s %9s %8s\n' terminal "run s" "start s" "MB/s" "of bare"
  bare=
  for t in "${terminals[@]}"; do
    name=${t%%|*}
    file_s=$(echo ${results["$name|$input|file"]} | tr ' ' '\n' | median)
    empty_s=$(echo ${results["$name|$input|empty"]} | tr ' ' '\n' | median)
    mbs=$(awk -v f="$file_s" -v e="$empty_s" -v s="$size" 'BEGIN { n = f - e; print (n > 0 ? s / n / 1000000 : 0) }')
    [ -z "$bare" ] && bare=$mbs
    printf '%-16s %9.3f %9.3f %9.1f %7.0f%%\n' "$name" "$file_s" "$empty_s" "$mbs" "$(awk -v m="$mbs" -v b="$bare" 'BEGIN { print 100 * m / b }')"
  done
done
# BEFORE_PARSE=path/to/an/older/term_throughput_parse: that one too, each input in turn.
if [ -x "$build/term_throughput_parse" ]; then
  echo
  echo "== velmora-term's screen alone (the same inputs, LF as CR LF, 4 KiB pieces, no pty, no painting)"
  for input in "${inputs[@]}"; do
    "$build/term_throughput_parse" "$tmp/$input.txt" | sed "s|^$tmp/||"
    if [ -n "${BEFORE_PARSE:-}" ]; then
      "$BEFORE_PARSE" "$tmp/$input.txt" | sed "s|^$tmp/|before: |"
    fi
  done
fi
