#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Boots one target's Debian kernel under QEMU with the simulated PWM chip
# (module/) loaded and runs the guest test program there. Fails unless the
# guest's console shows a passing verdict and no panic or oops.
#
# Usage: tests/kernel/run.sh TARGET GUEST_TEST_PROGRAM, TARGET one of
# targets.tsv's (x86_64_6.1, arm64_6.12, ...) and the program a static
# build of tests/kernel/guest for its architecture. The kernel, its headers,
# the module and the initramfs are kept in build/kernel-cache/TARGET/, so
# only the first run downloads.
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib/project.sh"
source "$(dirname "$0")/../../scripts/lib/debian_archive.sh"
source "$(dirname "$0")/lib/kernel.sh"

[ $# -eq 2 ] || { echo "usage: $0 TARGET GUEST_TEST_PROGRAM" >&2; exit 2; }
target=$1 guest_program=$2
boot_timeout=${BOARDKIT_KERNEL_BOOT_TIMEOUT:-120}

mapfile -t packages < <(kernel_target_packages "$target")
require_packages "${packages[@]}"
kernel_target_fetch "$target"
cache=$(kernel_target_cache "$target")
release=$(kernel_target_release "$target")
kernel_target_build_module "$target" "$ROOT/tests/kernel/module" "$cache/module"
# The dutyport command, built beside the guest program, and its table.
command_files=("$(dirname "$guest_program")/dutyport" "$ROOT/tests/kernel/command/dutyport-table"
  "$ROOT/tests/kernel/command/run-table")
kernel_target_pack_initramfs "$target" "$cache/initramfs.cpio.gz" "$ROOT/tests/kernel/init" \
  "$cache/module/pwm_sim.ko" "$guest_program" "${command_files[@]}"

console=$cache/console.log
echo "booting $release ($target) under QEMU (TCG)"
qemu_status=0
kernel_target_boot "$target" "$cache/initramfs.cpio.gz" "$console" "$boot_timeout" ||
  qemu_status=$?
if [ "$qemu_status" -eq 124 ]; then
  echo "the guest did not power off within ${boot_timeout} s" >&2
fi
judged=true
kernel_console_judge "$console" PWM-KERNEL-VERDICT || judged=false
grep -E '^dutyport table: [0-9]+ rows' "$console" || true
grep -qx 'PWM-COMMAND-VERDICT: PASS.*' "$console" || { echo "the dutyport table did not pass" >&2; judged=false; }
if ! $judged || [ "$qemu_status" -ne 0 ]; then
  echo "--- guest console ($console)"
  cat "$console"
  exit 1
fi
