#!/usr/bin/env bash
# Usage: check-install.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*"; exit 1; }
[ -x "$prefix/bin/velmora" ] || fail "bin/velmora missing"
[ -d "$prefix/share/velmora" ] || fail "share/velmora (resources) missing"
desktop=$prefix/share/applications/velmora.desktop
[ -f "$desktop" ] || fail "desktop entry missing"
[ -f "$prefix/share/icons/hicolor/scalable/apps/velmora.svg" ] || fail "icon missing"
grep -qx 'Exec=velmora' "$desktop" || fail "desktop entry does not run velmora"
grep -qx 'Icon=velmora' "$desktop" || fail "desktop entry names no icon"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop entry does not validate"
fi

# The installed binary starts on its own and stores the first-launch sample.
mkdir -p "$work/home" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=offscreen \
  SHELL=/bin/sh timeout -s TERM 5 "$prefix/bin/velmora" >/dev/null 2>&1 || true
grep -q 'Velmora.sessions.v1=' "$work/config/Velmora/Velmora.conf" || fail "installed binary stored no session list"
echo "1 passed, 0 failed"
