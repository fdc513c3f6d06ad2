#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# dutyport's bash completion against a stand-in /sys/class/pwm in a private
# mount namespace (as root of a user namespace for an ordinary user): chips
# by entry and by device name, where a device name is text to offer, never
# a word for the shell to expand or run.
#   tests/tools/completion_test.sh COMPLETION_FILE
# Exits 77 (skipped) where no mount namespace can be had.
# shellcheck disable=SC2016 # names holding $(...) as text are the point
set -euo pipefail
completion=$(realpath "$1")

if [ "${DUTYPORT_COMPLETION_IN_NAMESPACE:-}" != 1 ]; then
  enter=(unshare --mount)
  [ "$(id -u)" -eq 0 ] || enter=(unshare --map-root-user --mount)
  if ! "${enter[@]}" true 2>/dev/null; then
    echo "skipped: no private mount namespace here (${enter[*]})"
    exit 77
  fi
  DUTYPORT_COMPLETION_IN_NAMESPACE=1 exec "${enter[@]}" bash "$0" "$@"
fi

mount --make-rprivate /
mount -t tmpfs stand-in /sys/class
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/devices/platform/"{pwm-sim,'$(touch${IFS}pwned)','*'} /sys/class/pwm
for entry in 'pwmchip0 pwm-sim' 'pwmchip1 $(touch${IFS}pwned)' 'pwmchip2 *'; do
  mkdir "/sys/class/pwm/${entry%% *}"
  ln -s "$work/devices/platform/${entry#* }" "/sys/class/pwm/${entry%% *}/device"
done
# A file for a glob to find, in the folder where a command would make one.
cd "$work"
touch a-file-here

# shellcheck source=/dev/null
. "$completion"

failures=0
# expect_candidates WANT WORDS...: completing the last of WORDS offers WANT,
# the candidates one a line.
expect_candidates() {
  local want=$1 got
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  _dutyport
  got=$(printf '%s\n' "${COMPREPLY[@]}")
  if [ "$got" = "$want" ]; then
    echo "ok   completing '${COMP_WORDS[*]}'"
  else
    echo "FAIL completing '${COMP_WORDS[*]}': got"
    printf '  %s\n' "${COMPREPLY[@]}"
    failures=$((failures + 1))
  fi
}

expect_candidates $'pwmchip0\npwm-sim\npwmchip1\n$(touch${IFS}pwned)\npwmchip2\n*' dutyport get ''
expect_candidates $'pwmchip0\npwmchip1\npwmchip2' dutyport set pwmc
expect_candidates '$(touch${IFS}pwned)' dutyport get '$'
expect_candidates '*' dutyport unexport '*'
if [ -e pwned ]; then
  echo "FAIL a device name was run: ./pwned made"
  failures=$((failures + 1))
else
  echo "ok   no device name run"
fi
[ "$failures" -eq 0 ]
