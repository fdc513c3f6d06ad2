# SPDX-License-Identifier: MIT
# Runs the unit test binaries of both deliverables under valgrind memcheck,
# following the programs they start: no memory error, no leak, and no
# descriptor left open at exit by our code.
set -eu
source "$(dirname "$0")/../lib/common.sh"
ensure_packages cmake make g++ libgtest-dev libgmock-dev strace valgrind python3
cd "$ROOT"

# The ci preset's plain build, the one the unit suite has just built
# (memcheck cannot run sanitized binaries).
build=build/ci
logs=build/valgrind-logs
cmake --preset ci >/dev/null
cmake --build --preset ci --parallel "$JOBS"
rm -rf "$logs"
mkdir -p "$logs"

# Only 0, 1 and 2 are handed on, so that every other descriptor in a report
# was opened by the process itself or handed down by our code.
close_inherited_descriptors() {
  local fd_path fd
  for fd_path in "/proc/$BASHPID/fd"/*; do
    fd=${fd_path##*/}
    [ "$fd" -gt 2 ] && eval "exec $fd>&-"
  done
  return 0
}

memcheck() {
  local binary=$1
  echo "--- $(basename "$binary")"
  (
    close_inherited_descriptors
    exec valgrind --track-fds=yes --leak-check=full \
      --errors-for-leak-kinds=definite,indirect,possible --error-exitcode=99 \
      --suppressions=scripts/lib/valgrind.supp \
      --trace-children=yes --trace-children-skip='*/strace' \
      --log-file="$logs/$(basename "$binary").%p.log" \
      "$binary" --gtest_brief=1
  )
}

status=0
binaries=$(find "$build/tests/cgi" "$build/tests/pwm" -maxdepth 1 -type f -executable -name '*_test' 2>/dev/null | sort)
[ -n "$binaries" ] || { echo "no unit test binaries found in $build/tests" >&2; exit 1; }
for binary in $binaries; do
  memcheck "$binary" || status=1
done
python3 scripts/lib/valgrind_report.py "$logs" "$ROOT" || status=1
exit $status
