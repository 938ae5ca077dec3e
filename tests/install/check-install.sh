#!/usr/bin/env bash
# Usage: check-install.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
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

[ -f "$prefix/share/metainfo/io.github.velmora.Velmora.metainfo.xml" ] || fail "metainfo missing"
for size in 48 128 256; do
  [ -f "$prefix/share/icons/hicolor/${size}x$size/apps/velmora.png" ] || fail "icon ${size}x$size missing"
done
for page in velmora velmora-term; do
  [ -f "$prefix/share/man/man1/$page.1.gz" ] || fail "man page of $page missing"
  zcat "$prefix/share/man/man1/$page.1.gz" | grep -q "^\.TH .*Velmora $version" || fail "man page of $page has no version"
done

# --version and --help answer without a display.
for program in velmora velmora-term; do
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/$program" --version) || fail "$program --version failed"
  grep -qx "[A-Za-z-]* $version" <<<"$out" || fail "$program --version printed: $out"
  help=$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/$program" --help) || fail "$program --help failed"
  grep -q "^Usage: $program \[options\]" <<<"$help" || fail "$program --help printed no usage: $help"
  grep -qE '^ +-v, --version' <<<"$help" || fail "$program --help lists no --version"
done
help=$("$prefix/bin/velmora-term" --help)
for option in '-e <program>' '-g, --geometry <COLUMNSxROWS>' '--font-size <POINTS>'; do
  grep -qF -- "$option" <<<"$help" || fail "velmora-term --help lacks $option"
done
out=$("$prefix/bin/velmora-term" --font-size 2>&1) && fail "velmora-term took --font-size without a value"
grep -q 'usage: velmora-term' <<<"$out" || fail "velmora-term gave no usage for a bad option: $out"

# The installed binary starts on its own and stores the first-launch sample.
mkdir -p "$work/home" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=offscreen \
  SHELL=/bin/sh timeout -s TERM 5 "$prefix/bin/velmora" >/dev/null 2>&1 || true
grep -q 'Velmora.sessions.v1=' "$work/config/Velmora/Velmora.conf" || fail "installed binary stored no session list"
echo "1 passed, 0 failed"
