# SPDX-License-Identifier: MIT
# Checks of the installed dutyport command in a Debian root, for the package
# suite: sourced after checks.sh, with in_root defined.

# expect_output WANT_STATUS WANT_TEXT COMMAND...: COMMAND exits WANT_STATUS
# and prints exactly WANT_TEXT (both streams).
expect_output() {
  local want_status=$1 want=$2 got status=0
  shift 2
  got=$("$@" 2>&1) || status=$?
  if [ "$status" -ne "$want_status" ] || [ "$got" != "$want" ]; then
    echo "  exit status $status (want $want_status), printed: $got"
    return 1
  fi
}

# check_dutyport_in_root VERSION: the version, list's message in a root
# without /sys/class/pwm, and the completion.
check_dutyport_in_root() {
  check "dutyport --version" expect_output 0 "dutyport $1" in_root dutyport --version
  check "dutyport list without a PWM class" expect_output 1 \
    "dutyport: no /sys/class/pwm: this kernel has no PWM class, or sysfs is not mounted here" \
    in_root dutyport list
  check "dutyport's bash completion loads" expect_output 0 "complete -F _dutyport dutyport" \
    in_root bash -c '. /usr/share/bash-completion/completions/dutyport && complete -p dutyport'
}
