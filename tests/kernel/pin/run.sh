#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The waveform at the pin: boots the arm64 6.12 target with the kernel's own
# pwm-gpio driver on a line of QEMU's PL061 GPIO controller, lets the guest
# program drive it through Dutyport phase by phase, records every change of
# the PL061's output lines on the host (QEMU's pl061_set_output trace event)
# and measures the pulses of each phase from that record (measure.py). Fails
# on a failing guest, a faulting kernel or a phase whose pulses are off.
#
# Usage: tests/kernel/pin/run.sh GUEST_PROGRAM (a static aarch64 build of
# pin_test.cpp). Everything is kept in build/kernel-cache/arm64_6.12/pin/:
# the driver, the device tree, the record, the console, the measurements and
# the plot of the pulses, pulses.png.
set -euo pipefail
source "$(dirname "$0")/../../../scripts/lib/project.sh"
source "$(dirname "$0")/../../../scripts/lib/debian_archive.sh"
source "$(dirname "$0")/../../../scripts/lib/python_target.sh"
source "$(dirname "$0")/../lib/kernel.sh"
source "$(dirname "$0")/../lib/udev.sh"
source "$(dirname "$0")/../lib/python.sh"
here=$ROOT/tests/kernel/pin

[ $# -eq 1 ] || { echo "usage: $0 GUEST_PROGRAM" >&2; exit 2; }
guest_program=$1
target=arm64_6.12
boot_timeout=${BOARDKIT_KERNEL_BOOT_TIMEOUT:-120}
pwm_line=4
marker_line=5
verdict_tag=PWM-PIN-VERDICT

# Debian builds the kernel without pwm-gpio, so the driver comes from the
# linux-source package of the very version of the target's headers. Only
# that one file is kept.
fetch_driver_source() {
  local folder=$1 line version scratch status
  if [ "$(cat "$folder/release" 2>/dev/null)" = "$release" ]; then return 0; fi
  line=$(cut -d. -f1,2 <<<"$release")
  version=$(kernel_target_package_version "$target" "linux-headers-$release")
  [ -n "$version" ] || { echo "no version for linux-headers-$release" >&2; return 1; }
  scratch=$cache/pin-download
  rm -rf "$scratch" "$folder"
  mkdir -p "$folder"
  echo "downloading linux-source-$line $version" >&2
  kernel_target_download "$target" "$scratch" "linux-source-$line=$version"
  # tar stops at the file it wants, so the reads before it in the pipe end
  # on a broken pipe: only the last one's status counts.
  status=0
  (
    set +o pipefail
    dpkg-deb --fsys-tarfile "$scratch"/linux-source-"$line"_*.deb 2>/dev/null |
      tar -xO "./usr/src/linux-source-$line.tar.xz" 2>/dev/null |
      tar -xJO --occurrence=1 "linux-source-$line/drivers/pwm/pwm-gpio.c"
  ) >"$folder/pwm-gpio.c" || status=$?
  rm -rf "$scratch"
  if [ "$status" -ne 0 ] || [ ! -s "$folder/pwm-gpio.c" ]; then
    echo "no drivers/pwm/pwm-gpio.c in linux-source-$line $version" >&2
    return 1
  fi
  echo 'obj-m := pwm-gpio.o' >"$folder/Kbuild"
  echo "$release" >"$folder/release"
}

# QEMU's own tree for the machine as it boots, plus the pwm-gpio node on
# the PL061, which is found by what it is rather than by its node name.
make_device_tree() {
  local folder=$1 pl061
  kernel_target_boot "$target" "$folder/initramfs.cpio.gz" "$folder/dump-console.log" \
    "$boot_timeout" "" -machine "dumpdtb=$folder/virt.dtb"
  dtc -q -I dtb -O dts "$folder/virt.dtb" -o "$folder/virt.dts"
  pl061=$(awk '/^\t[^ \t]+ \{$/ { node = $1 }
    /^\t\tcompatible = .*"arm,pl061/ { print "/" node; exit }' "$folder/virt.dts")
  [ -n "$pl061" ] || { echo "no PL061 in QEMU's device tree" >&2; return 1; }
  sed -e "s|@PL061_PATH@|$pl061|" -e "s|@PWM_LINE@|$pwm_line|" "$here/pwm-gpio.dtsi" |
    cat "$folder/virt.dts" - >"$folder/pin.dts"
  dtc -q -I dts -O dtb "$folder/pin.dts" -o "$folder/pin.dtb"
}

mapfile -t packages < <(kernel_target_packages "$target"; grep -v '^#' "$here/packages.txt")
require_packages "${packages[@]}"
kernel_target_fetch "$target"
cache=$(kernel_target_cache "$target")
release=$(kernel_target_release "$target")
pin=$cache/pin
mkdir -p "$pin"
fetch_driver_source "$pin/driver-source"
kernel_target_build_module "$target" "$pin/driver-source" "$pin/driver"
# The dutyport command, built beside the guest program, sets the last phase
# but one, and a Python script through the module of the same build the
# last, under Debian's python3 (lib/python.sh).
kernel_python_fetch "$target"
guest_build=$(dirname "$guest_program")/../../..
files=$(mktemp -d)
trap 'rm -rf "$files"' EXIT
mkdir -p "$files/usr/lib/python3/dist-packages/dutyport"
cp "$pin/driver/pwm-gpio.ko" "$guest_program" "$guest_build/tests/kernel/guest/dutyport" \
  "$ROOT/tests/kernel/python/pin_phase.py" "$files/"
cp "$guest_build"/python/dutyport/{__init__.py,__init__.pyi,py.typed,_dutyport.*.so} \
  "$files/usr/lib/python3/dist-packages/dutyport/"
kernel_python_pack "$target" "$pin/initramfs.cpio.gz" "$here/init" "$files"
make_device_tree "$pin"

# A guest that stops its tick when idle takes longer, under TCG, to wake
# after a long wait than after a short one: the medians of 1.5 ms pulses
# after 18.5 ms gaps came out 87 to 152 us short, with the periodic tick
# 34 us short on average. QEMU writes the record and the console from the
# guest's CPU thread, a line at a time, and a write to a disk busy with
# other work can hold the guest up, so both go to memory (tmpfs) first.
# Gives 1 when the guest failed, else measure.py's status.
record_and_measure() {
  local console=$pin/console.log trace=$pin/trace.log qemu_status=0 status=0 measured=0
  echo "booting $release ($target) with pwm-gpio on PL061 line $pwm_line under QEMU (TCG)"
  kernel_target_boot "$target" "$pin/initramfs.cpio.gz" "$record/console.log" "$boot_timeout" \
    "nohz=off marker_line=$marker_line" -dtb "$pin/pin.dtb" \
    -trace pl061_set_output -D "$record/trace.log" -msg timestamp=on || qemu_status=$?
  rm -f "$console" "$trace"
  mv "$record/console.log" "$console" || return 1
  if [ -e "$record/trace.log" ]; then mv "$record/trace.log" "$trace" || return 1; fi
  if [ "$qemu_status" -eq 124 ]; then
    echo "the guest did not power off within ${boot_timeout} s" >&2
  fi
  if ! kernel_console_judge "$console" "$verdict_tag" || [ "$qemu_status" -ne 0 ]; then
    status=1
  fi
  if grep '^LinuxDutyport' "$console"; then
    echo "Dutyport reported a failure in the guest" >&2
    status=1
  fi
  if [ ! -s "$trace" ]; then
    echo "QEMU recorded no change of the GPIO lines" >&2
    return 1
  fi
  python3 "$here/measure.py" "$trace" "$console" "$pwm_line" "$marker_line" "$pin" || measured=$?
  if gnuplot -e "folder='$pin'" "$here/plot.gp"; then
    echo "plot of the pulses: $pin/pulses.png"
  else
    status=1
  fi
  [ "$status" -ne 0 ] && return "$status"
  return "$measured"
}

if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  record=$(mktemp -d /dev/shm/boardkit-pin.XXXXXX)
else
  record=$(mktemp -d)
fi
trap 'rm -rf "$record" "$files"' EXIT

# measure.py's status 3: the host held QEMU up while the line toggled, so
# the record shows the host rather than the driver; up to two more boots.
for boot in 1 2 3; do
  status=0
  record_and_measure || status=$?
  [ "$status" -eq 3 ] || break
  echo "the host held QEMU up during the record of boot $boot of 3"
done
if [ "$status" -ne 0 ]; then
  echo "--- guest console ($pin/console.log)"
  cat "$pin/console.log"
  exit 1
fi
