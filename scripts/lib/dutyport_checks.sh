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

# completion_of WORDS: a script that completes the last of WORDS as bash
# would on Tab, with the installed completion, and prints the candidates.
completion_of() {
  # shellcheck disable=SC2016 # expanded by the root's bash
  printf '%s\n' '. /usr/share/bash-completion/completions/dutyport || exit 1' \
    'complete -p dutyport >/dev/null || exit 1' "COMP_WORDS=($1)" \
    'COMP_CWORD=$((${#COMP_WORDS[@]} - 1))' '_dutyport' 'echo "${COMPREPLY[*]}"'
}

# check_dutyport_in_root VERSION: the version, list's message in a root
# without /sys/class/pwm, and the completion.
check_dutyport_in_root() {
  check "dutyport --version" expect_output 0 "dutyport $1" in_root dutyport --version
  check "dutyport list without a PWM class" expect_output 1 \
    "dutyport: no /sys/class/pwm: this kernel has no PWM class, or sysfs is not mounted here" \
    in_root dutyport list
  check "dutyport's bash completion: commands" expect_output 0 "set" \
    in_root bash -c "$(completion_of 'dutyport se')"
  check "dutyport's bash completion: set's options" expect_output 0 "--period --polarity" \
    in_root bash -c "$(completion_of 'dutyport set 0 1 --p')"
  check "dutyport's bash completion: apply's options" expect_output 0 "--check --chip" \
    in_root bash -c "$(completion_of 'dutyport apply --ch')"
  check "dutyport apply --check of the packaged /etc/dutyport.conf" expect_output 0 "" \
    in_root dutyport apply --check
}
