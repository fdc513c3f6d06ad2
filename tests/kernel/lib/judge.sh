# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# The verdict of a guest, read from its console.
#
#   kernel_console_judge CONSOLE TAG    passing verdict line TAG, no fault

# QEMU's own status says nothing about the guest; the console does. Prints
# the check lines and the verdict.
kernel_console_judge() {
  local log=$1 tag=$2 verdict
  grep -E '^(ok |FAIL |expectations |guest test program)' "$log" || true
  if grep -qE 'Kernel panic|Oops|BUG:|WARNING:|Call Trace' "$log"; then
    echo "the guest kernel reported a fault" >&2
    return 1
  fi
  verdict=$(grep -m 1 "^$tag:" "$log" || true)
  if [ -z "$verdict" ]; then
    echo "no verdict from the guest" >&2
    return 1
  fi
  echo "$verdict"
  [[ $verdict == "$tag: PASS"* ]] || return 1
  if ! grep -q '^guest test program exited with status 0$' "$log"; then
    echo "the guest test program did not end with status 0" >&2
    return 1
  fi
}
