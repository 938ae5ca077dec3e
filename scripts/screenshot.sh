#!/usr/bin/env bash
# Makes the README screenshot: the tile grid with six sessions, taken from the real binary in
# a private X server with a throw-away home and settings. Re-run it after a visual change:
#   scripts/screenshot.sh [output.png]     (default docs/tiles.png; BUILD_DIR defaults to build)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/tiles.png}
bin=${BUILD_DIR:-build}/velmora
[ -x "$bin" ] || { echo "no $bin: build first (cmake -S . -B build -G Ninja && cmake --build build)" >&2; exit 1; }
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: scripts/deps.sh test installs it" >&2; exit 1; }
done

tmp=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/config XDG_RUNTIME_DIR=$tmp/runtime
export SHELL=/bin/bash HISTFILE=/dev/null LANG=C.UTF-8
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
mkdir -p "$HOME" "$XDG_CONFIG_HOME/Velmora" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# Some project folders for the sessions to work in.
for d in api-server web docs infra ml-pipeline mobile; do
  mkdir -p "$HOME/src/$d/src"
  touch "$HOME/src/$d/README.md" "$HOME/src/$d/Makefile"
done

uuid() { tr 'a-z' 'A-Z' </proc/sys/kernel/random/uuid; }
# One session in the stored JSON form. Non-ASCII text is given as JSON \u escapes, so the
# settings file stays plain ASCII.
session() { # title colour folder command
  printf '{"id":"%s","title":"%s","color":"%s","workingDirectory":"%s","startCommand":"%s","createdAt":788918400}' \
    "$(uuid)" "$1" "$2" "$HOME/src/$3" "$4"
}
# Each start command clears the typed directory change away, then prints a little.
json="[$(session api-server blue api-server 'clear; for i in 1 2 3 4 5 6 7; do echo GET /v1/items/$i 200 $((i*7%23+3))ms; done')"
json+=",$(session '\u30d5\u30ed\u30f3\u30c8\u30a8\u30f3\u30c9' green web 'clear; ls -la')"
json+=",$(session docs orange docs "clear; printf '%s\\\\n' '# Velmora' '' '- tiles' '- sessions'")"
json+=",$(session infra red infra 'clear; uname -srm; uptime')"
json+=",$(session ml-pipeline purple ml-pipeline 'clear; for e in 1 2 3 4 5; do echo epoch $e loss 0.$((90-e*13)); done')"
json+=",$(session '\u30e2\u30d0\u30a4\u30eb' pink mobile 'clear; df -h / | tail -1; ls')]"

# The settings file as the application writes it: the list is a byte array value, quoted,
# with backslashes and quotes escaped.
ini_value=$(printf '%s' "$json" | sed -e 's/\\/\\\\/g' -e 's/"/\\"/g')
cat >"$XDG_CONFIG_HOME/Velmora/Velmora.conf" <<CONF
[General]
Velmora.appearance=dark
Velmora.sessions.v1="@ByteArray($ini_value)"
CONF

exec 3< <(Xvfb -displayfd 1 -screen 0 1440x900x24 -nolisten tcp 2>/dev/null & echo "pid $!")
read -r _ xvfb_pid <&3
read -r display_number <&3
export DISPLAY=:$display_number

"$bin" >/dev/null 2>&1 &
app_pid=$!
wid=
for _ in $(seq 100); do
  wid=$(xdotool search --onlyvisible --pid "$app_pid" --name . 2>/dev/null | head -1) && [ -n "$wid" ] && break
  sleep 0.1
done
[ -n "$wid" ] || { echo "the window did not appear" >&2; exit 1; }
xdotool windowmove "$wid" 0 0 windowsize "$wid" 1400 860
sleep 1.5
# The toolbar's second item, "タイル表示", sits left of the appearance toggle at the right end.
xdotool mousemove 1270 38 click 1
xdotool mousemove 1430 890
sleep 3
mkdir -p "$(dirname "$out")"
import -window "$wid" "$out"
echo "wrote $out"
