# SPDX-License-Identifier: MIT
# Counted checks for the suites that are scripts rather than CTest runs:
# a line per check, then a closing line that names the suite. Source it.
#
#   pass NAME / fail NAME        record one check
#   check NAME COMMAND...        passed when COMMAND succeeds
#   checks_summary SUITE         the closing line; fails when a check did

checks=0 failures=0

pass() { checks=$((checks + 1)); echo "ok   $1"; }
fail() { checks=$((checks + 1)); failures=$((failures + 1)); echo "FAIL $1"; }

check() {
  local name=$1
  shift
  if "$@"; then pass "$name"; else fail "$name"; fi
}

checks_summary() {
  echo "$1: $((checks - failures)) passed, $failures failed"
  [ "$failures" -eq 0 ]
}
