#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Boots one target's Debian kernel under QEMU with the simulated PWM chip
# and Debian's own udevd of the target's suite, which loads the project's
# rule file, and runs the udev guest program there (as root; it takes the
# other users itself). Fails unless the console shows a passing verdict and
# no kernel fault.
#
# Usage: tests/kernel/udev/run.sh TARGET GUEST_PROGRAM, as tests/kernel/run.sh.
set -euo pipefail
source "$(dirname "$0")/../../../scripts/lib/project.sh"
source "$(dirname "$0")/../../../scripts/lib/debian_archive.sh"
source "$(dirname "$0")/../lib/kernel.sh"
source "$(dirname "$0")/../lib/udev.sh"

[ $# -eq 2 ] || { echo "usage: $0 TARGET GUEST_PROGRAM" >&2; exit 2; }
target=$1 guest_program=$2
boot_timeout=${BOARDKIT_KERNEL_BOOT_TIMEOUT:-300}

mapfile -t packages < <(kernel_target_packages "$target")
require_packages "${packages[@]}" binutils
kernel_udev_fetch "$target"
cache=$(kernel_target_cache "$target")
release=$(kernel_target_release "$target")
# A folder of its own: the target's kernel test builds the same module beside it.
kernel_target_build_module "$target" "$ROOT/tests/kernel/module" "$cache/udev-module"

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/usr/lib/udev/rules.d"
cp "$ROOT/udev/60-dutyport.rules" "$tree/usr/lib/udev/rules.d/"
cp "$cache/udev/version" "$tree/udev-version"
initramfs=$cache/udev-initramfs.cpio.gz
kernel_udev_pack "$target" "$initramfs" "$ROOT/tests/kernel/udev/init" "$tree" \
  "$cache/udev-module/pwm_sim.ko" "$guest_program"

console=$cache/udev-console.log
echo "booting $release ($target) with udev $(cat "$cache/udev/version") under QEMU (TCG)"
qemu_status=0
kernel_target_boot "$target" "$initramfs" "$console" "$boot_timeout" || qemu_status=$?
if [ "$qemu_status" -eq 124 ]; then
  echo "the guest did not power off within ${boot_timeout} s" >&2
fi
grep -E '^(udev |udev figures|outside pwm|slow rule)' "$console" || true
if ! kernel_console_judge "$console" PWM-KERNEL-VERDICT || [ "$qemu_status" -ne 0 ]; then
  echo "--- guest console ($console)"
  cat "$console"
  exit 1
fi
