# SPDX-License-Identifier: MIT
# Checks on the example host program (examples/servo), built against an
# installed Dutyport. Source it after project.sh.

# expect_probe COMMAND...: the program, run by COMMAND, gives its usage when
# called without arguments, and for a chip that the machine lacks ends
# through the module's panic, naming the duty-cycle attribute it could not
# open; that run goes through both installed libraries. For a device that
# the machine lacks it ends with status 1 and the module's line about
# /sys/class/pwm (no such chip, or no folder to list).
expect_probe() {
  local out status
  status=0
  out=$("$@" 2>&1) || status=$?
  if [ "$status" -ne 2 ] || [[ $out != usage:* ]]; then
    echo "host program without arguments: status $status, output: $out" >&2
    return 1
  fi
  status=0
  out=$("$@" 255 0 2>&1) || status=$?
  if [ "$status" -ne 1 ] ||
    [[ $out != *"Unable to open file /sys/class/pwm/pwmchip255/pwm0/duty_cycle"* ]]; then
    echo "host program on a missing chip: status $status, output: $out" >&2
    return 1
  fi
  status=0
  out=$("$@" no-such-pwm-device 0 2>&1) || status=$?
  if [ "$status" -ne 1 ] || [[ $out != "LinuxDutyport: /sys/class/pwm "* ]]; then
    echo "host program on a missing device: status $status, output: $out" >&2
    return 1
  fi
  echo "host program links and runs: $*"
}
