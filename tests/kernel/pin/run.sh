#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The waveform at the pin: boots the arm64 6.12 target with the kernel's own
# pwm-gpio driver on a line of QEMU's PL061 GPIO controller, lets the guest
# program drive it through Dutyport phase by phase, records every change of
# the PL061's output lines on the host (QEMU's pl061_set_output trace event)
# and measures the pulses of each phase from that record (measure.py). Fails
# on a failing guest, a faulting kernel or a phase whose pulses are off.
#
# Usage: tests/kernel/pin/run.sh TARGET GUEST_PROGRAM DUTYPORT, TARGET the
# arm64 6.12 target (arm64_6.12), the program a static build of pin_test.cpp
# and DUTYPORT of the command for it (CMake hands them on). Everything is
# kept in build/kernel-cache/TARGET/pin/: the driver, the device tree, the
# record, the console, the measurements and the plot of the pulses,
# pulses.png.
set -euo pipefail
source "$(dirname "$0")/../../../scripts/lib/project.sh"
source "$(dirname "$0")/../../../scripts/lib/debian_archive.sh"
source "$(dirname "$0")/../../../scripts/lib/python_target.sh"
source "$(dirname "$0")/../lib/kernel.sh"
source "$(dirname "$0")/../lib/udev.sh"
source "$(dirname "$0")/../lib/python.sh"
here=$ROOT/tests/kernel/pin

[ $# -eq 3 ] || { echo "usage: $0 TARGET GUEST_PROGRAM DUTYPORT" >&2; exit 2; }
target=$1 guest_program=$2 dutyport=$3
boot_timeout=${BOARDKIT_KERNEL_BOOT_TIMEOUT:-120}
pwm_line=4
marker_line=5
verdict_tag=PWM-PIN-VERDICT

# Debian builds the kernel without pwm-gpio, so the driver comes from the
# linux-source package of the very version of the target's headers. Only
# that one file is kept.
fetch_driver_source() {
  local folder=$pin/driver-source line version scratch status release
  release=$(kernel_target_release "$target") || return 1
  if [ "$(cat "$folder/release" 2>/dev/null)" = "$release" ]; then return 0; fi
  line=$(cut -d. -f1,2 <<<"$release")
  version=$(kernel_target_package_version "$target" "linux-headers-$release")
  [ -n "$version" ] || { echo "no version for linux-headers-$release" >&2; return 1; }
  scratch=$cache/pin-download
  rm -rf "$scratch" "$folder"
  mkdir -p "$folder"
  echo "downloading linux-source-$line $version" >&2
  kernel_target_download "$target" "$scratch" "linux-source-$line=$version" || return 1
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
# the PL061, which is found by what it is rather than by its node name. The
# runner calls the hooks as conditions, where set -e does not hold: each
# step says whether it failed.
make_device_tree() {
  local folder=$pin pl061
  kernel_target_boot "$target" "$folder/initramfs.cpio.gz" "$folder/dump-console.log" \
    "$boot_timeout" "" -machine "dumpdtb=$folder/virt.dtb" || return 1
  dtc -q -I dtb -O dts "$folder/virt.dtb" -o "$folder/virt.dts" || return 1
  pl061=$(awk '/^\t[^ \t]+ \{$/ { node = $1 }
    /^\t\tcompatible = .*"arm,pl061/ { print "/" node; exit }' "$folder/virt.dts")
  [ -n "$pl061" ] || { echo "no PL061 in QEMU's device tree" >&2; return 1; }
  sed -e "s|@PL061_PATH@|$pl061|" -e "s|@PWM_LINE@|$pwm_line|" "$here/pwm-gpio.dtsi" |
    cat "$folder/virt.dts" - >"$folder/pin.dts" || return 1
  dtc -q -I dts -O dtb "$folder/pin.dts" -o "$folder/pin.dtb"
}

cache=$(kernel_target_cache "$target")
pin=$cache/pin
mkdir -p "$pin"

# The dutyport command, built beside the guest program, sets the last phase
# but one, and a Python script through the module of the same build the
# last, under Debian's python3 (lib/python.sh): the module's package and the
# script in a tree of their own, which the initramfs gets beside the
# runner's files.
python_files=$(mktemp -d)
fetch_driver_and_python() {
  local guest_build
  fetch_driver_source || return 1
  kernel_python_fetch "$target" || return 1
  guest_build=$(dirname "$guest_program")/../../..
  mkdir -p "$python_files/usr/lib/python3/dist-packages/dutyport" &&
    cp "$ROOT/tests/kernel/python/pin_phase.py" "$python_files/" &&
    cp "$guest_build"/python/dutyport/{__init__.py,__init__.pyi,py.typed,_dutyport.*.so} \
      "$python_files/usr/lib/python3/dist-packages/dutyport/"
}

pack_with_python() {
  local target=$1 archive=$2 init=$3
  shift 3
  cp "$@" "$python_files/" && kernel_python_pack "$target" "$archive" "$init" "$python_files"
}

# The record: every change of the PL061's lines, with the host's time, beside
# the console in the runner's folder in memory.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  record=$(mktemp -d /dev/shm/boardkit-pin.XXXXXX)
else
  record=$(mktemp -d)
fi
trap 'rm -rf "$record" "$python_files"' EXIT

# measure.py's status 3: the host held QEMU up while the line toggled, so
# the record shows the host rather than the driver; the runner boots again.
measure() {
  local console=$1 trace=$pin/trace.log status=0 measured=0
  rm -f "$trace"
  if [ -e "$record/trace.log" ]; then mv "$record/trace.log" "$trace" || return 1; fi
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
  [ "$measured" -ne 3 ] || echo "the host held QEMU up during the record"
  [ "$status" -ne 0 ] && return "$status"
  return "$measured"
}

# A guest that stops its tick when idle takes longer, under TCG, to wake
# after a long wait than after a short one: the medians of 1.5 ms pulses
# after 18.5 ms gaps came out 87 to 152 us short, with the periodic tick
# 34 us short on average. The dutyport command sets the last phase.
mapfile -t packages < <(grep -v '^#' "$here/packages.txt")
package_options=()
for package in "${packages[@]}"; do package_options+=(--package "$package"); done
kernel_guest_run "$target" "$pin/" "$guest_program" "$verdict_tag" "${package_options[@]}" \
  --file "$dutyport" --args "$marker_line" --module-source "$pin/driver-source" \
  --prepare fetch_driver_and_python --pack pack_with_python --before-boot make_device_tree \
  --after-boot measure \
  --parameters nohz=off --timeout "$boot_timeout" --boots 3 --record "$record" \
  --what "with pwm-gpio on PL061 line $pwm_line" \
  -- -dtb "$pin/pin.dtb" -trace pl061_set_output -D "$record/trace.log" -msg timestamp=on
