#!/bin/sh
# Usage: scripts/tsan-stress.sh BUILD_DIR [SECONDS [SEED]]
# Runs terminal_stress in a ThreadSanitizer build with the suite's settings, then sorts its
# reports as the suite does (scripts/tsan_reports.cmake): the exit status is not 0 when a
# report has an access by our code or the run failed.
set -eu
build=$(cd "$1" && pwd)
seconds=${2:-600}
seed=${3:-1}
src=$(cd "$(dirname "$0")/.." && pwd)
reports=$build/tsan-reports-stress
rm -rf "$reports"
mkdir -p "$reports/terminal_stress"
status=0
QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 \
  TSAN_OPTIONS="suppressions=$src/scripts/tsan.supp log_path=$reports/terminal_stress/tsan log_exe_name=1 exitcode=0" \
  "$build/terminal_stress" "$seconds" "$seed" || status=$?
cmake -DREPORTS="$reports" -P "$src/scripts/tsan_reports.cmake" || status=1
exit "$status"
