#!/usr/bin/env bash
# End-to-end throughput: `TERMINAL -e cat FILE` for velmora-term and the other terminals
# installed, under one Xvfb, interleaved, median of five runs, with the start-up (the same
# command on an empty file) subtracted; beside the bare pty reader, the physical limit.
#   bench/term_throughput.sh [BUILD_DIR]     (SIZE_MB=8 RUNS=5 by default)
# TERMINALS="velmora-term,kitty" limits the run to those (the bare reader always runs);
# BEFORE=path and VARIANTS="label=path,..." add other velmora-term builds (see below).
# The bare reader itself swings by a fifth between runs minutes apart, so it runs right before
# and right after every terminal run, and each run is also judged against the mean of those
# two ("paired": the median of those ratios over the rounds, and their lowest and highest).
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
# VARIANTS="label=path,label=path": more velmora-term builds (or wrappers that set something
# for it), each in the same rounds, always run.
wanted=${TERMINALS:-}
if [ -n "${VARIANTS:-}" ]; then
  IFS=, read -ra variants <<< "$VARIANTS"
  for v in "${variants[@]}"; do
    candidates+=("${v%%=*}|${v#*=} -g $grid -e cat")
    [ -n "$wanted" ] && wanted+=",${v%%=*}"
  done
fi
terminals=()
for c in "${candidates[@]}"; do
  cmd=${c#*|}
  if [ -n "$wanted" ] && [ "${c%%|*}" != "bare pty reader" ] && [[ ",$wanted," != *",${c%%|*},"* ]]; then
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
bare_t=${terminals[0]}
declare -A results
# Each run: the file, then its start-up (the empty file) right after. Per round and input the
# bare reader runs first and again after every terminal, so each terminal run has a bare run
# on either side of it within seconds.
run_one() { # name cmd input -> appends "file empty" seconds to the results
  local name=$1 cmd=$2 input=$3 file_s empty_s
  file_s=$(timed $cmd "$tmp/$input.txt")
  empty_s=$(timed $cmd "$tmp/empty.txt")
  results["$name|$input|file"]+="$file_s "
  results["$name|$input|empty"]+="$empty_s "
  last_file=$file_s last_empty=$empty_s
}
for round in $(seq 1 "$runs"); do
  for input in "${inputs[@]}"; do
    run_one "${bare_t%%|*}" "${bare_t#*|}" "$input"
    for t in "${terminals[@]:1}"; do
      name=${t%%|*}; cmd=${t#*|}
      bare_before="$last_file $last_empty"
      run_one "$name" "$cmd" "$input"
      term_run="$last_file $last_empty"
      run_one "${bare_t%%|*}" "${bare_t#*|}" "$input"
      results["$name|$input|pairs"]+="$bare_before $term_run $last_file $last_empty;"
    done
  done
  echo "round $round of $runs done" >&2
done

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(uname -r)"
echo "inputs: ${size_mb} MB each; median of $runs runs; start-up (empty file) subtracted"
echo "every terminal at $grid cells, 13 pt $VELMORA_TERMINAL_FONT"
echo "paired: each run against the mean of the bare reader's runs right before and after it;"
echo "        median of the $runs rounds (lowest-highest); start-up: each one's median"
for input in "${inputs[@]}"; do
  size=$(stat -c %s "$tmp/$input.txt")
  echo
  echo "== $input ($size bytes)"
  printf '%-20s %9s %9s %9s %8s %8s %13s\n' terminal "run s" "start s" "MB/s" "of bare" "paired" "low-high"
  bare=
  bare_start=$(echo ${results["${bare_t%%|*}|$input|empty"]} | tr ' ' '\n' | median)
  for t in "${terminals[@]}"; do
    name=${t%%|*}
    file_s=$(echo ${results["$name|$input|file"]} | tr ' ' '\n' | median)
    empty_s=$(echo ${results["$name|$input|empty"]} | tr ' ' '\n' | median)
    mbs=$(awk -v f="$file_s" -v e="$empty_s" -v s="$size" 'BEGIN { n = f - e; print (n > 0 ? s / n / 1000000 : 0) }')
    paired="" spread=""
    if [ -z "$bare" ]; then
      bare=$mbs
    else
      # One ratio per round: this run's rate over the mean rate of the bare runs beside it.
      read -r paired spread < <(echo "${results["$name|$input|pairs"]}" | tr ';' '\n' | awk -v s="$size" -v e="$empty_s" -v be="$bare_start" '
        function rate(f, st) { return f - st > 0 ? s / (f - st) : 0 }
        NF == 6 { b = (rate($1, be) + rate($5, be)) / 2; if (b > 0) r[++n] = 100 * rate($3, e) / b }
        END { if (n == 0) { print "- -"; exit }
              for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (r[j] < r[i]) { t = r[i]; r[i] = r[j]; r[j] = t }
              printf "%.0f%% %.0f-%.0f%%\n", (n % 2 ? r[(n + 1) / 2] : (r[n / 2] + r[n / 2 + 1]) / 2), r[1], r[n] }')
    fi
    printf '%-20s %9.3f %9.3f %9.1f %7.0f%% %8s %13s\n' "$name" "$file_s" "$empty_s" "$mbs" \
      "$(awk -v m="$mbs" -v b="$bare" 'BEGIN { print 100 * m / b }')" "$paired" "$spread"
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
