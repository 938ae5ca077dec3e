#!/usr/bin/env bash
# Runs the test suite as a fresh Debian 12 machine would as far as fonts go: a fontconfig file
# that includes the system's and rejects every monospace family scripts/deps.sh does not
# install, so `fc-match monospace` gives DejaVu Sans Mono whatever else this machine has.
#   scripts/test-fresh-fonts.sh [BUILD_DIR] [ctest arguments...]
# RUNS=3 repeats the whole suite (stopping at the first failing run); CPUS=0,1 runs it under
# `taskset -c 0,1`.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
shift || true
runs=${RUNS:-1}
conf=$(mktemp --suffix=.conf)
trap 'rm -f "$conf"' EXIT

# Monospace (and dual-width) families, less the ones the project installs itself: DejaVu Sans
# Mono (fonts-dejavu-core), the CJK monospace faces (fonts-noto-cjk) and the emoji font.
mapfile -t others < <(
  { fc-list :spacing=mono family; fc-list :spacing=dual family; fc-list : family | grep -i mono; } \
    | tr ',' '\n' | sed 's/^ *//; s/ *$//' | sort -u \
    | grep -v -x -e 'DejaVu Sans Mono' -e 'Noto Color Emoji' -e 'Noto Sans Mono CJK .*' || true)
{
  echo '<?xml version="1.0"?>'
  echo '<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">'
  echo '<fontconfig>'
  echo '  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>'
  echo '  <selectfont><rejectfont>'
  for f in "${others[@]}"; do
    f=${f//&/&amp;}; f=${f//</&lt;}
    echo "    <pattern><patelt name=\"family\"><string>$f</string></patelt></pattern>"
  done
  echo '  </rejectfont></selectfont>'
  echo '</fontconfig>'
} > "$conf"
export FONTCONFIG_FILE=$conf

echo "rejected monospace families: ${others[*]:-none}"
resolved=$(fc-match -f '%{family}' monospace)
echo "monospace resolves to: $resolved"
if [ "${resolved%%,*}" != "DejaVu Sans Mono" ]; then
  echo "monospace is not DejaVu Sans Mono here; is fonts-dejavu-core installed?" >&2
  exit 1
fi

pin=()
[ -n "${CPUS:-}" ] && pin=(taskset -c "$CPUS")
cd "$build"
for run in $(seq 1 "$runs"); do
  echo "== run $run of $runs${CPUS:+ on CPUs $CPUS}"
  "${pin[@]}" ctest --output-on-failure "$@"
done
