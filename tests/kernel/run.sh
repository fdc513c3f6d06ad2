#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Boots one target's Debian kernel under QEMU with the simulated PWM chip
# (module/) loaded and runs the guest test program there, then the table of
# the dutyport command's lines (command/). Fails unless the guest's console
# shows both passing verdicts and no panic or oops.
#
# Usage: tests/kernel/run.sh TARGET GUEST_TEST_PROGRAM DUTYPORT, TARGET one
# of targets.tsv's (x86_64_6.1, arm64_6.12, ...), the program a static build
# of tests/kernel/guest and DUTYPORT a static build of the command, both for
# its architecture (CMake hands them on). The kernel, its headers, the
# module and the initramfs are kept in build/kernel-cache/TARGET/, so only
# the first run downloads.
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib/project.sh"
source "$(dirname "$0")/../../scripts/lib/debian_archive.sh"
source "$(dirname "$0")/lib/kernel.sh"

[ $# -eq 3 ] || { echo "usage: $0 TARGET GUEST_TEST_PROGRAM DUTYPORT" >&2; exit 2; }
target=$1 guest_program=$2 dutyport=$3

table_passed() {
  grep -E '^dutyport table: [0-9]+ rows' "$1" || true
  grep -qx 'PWM-COMMAND-VERDICT: PASS.*' "$1" || { echo "the dutyport table did not pass" >&2; return 1; }
}

kernel_guest_run "$target" "$(kernel_target_cache "$target")/" "$guest_program" PWM-KERNEL-VERDICT \
  --file "$dutyport" --file "$ROOT/tests/kernel/command/dutyport-table" \
  --after "$ROOT/tests/kernel/command/run-table" --after-boot table_passed
