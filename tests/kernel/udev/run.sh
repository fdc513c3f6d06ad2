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
cache=$(kernel_target_cache "$target")
here=$ROOT/tests/kernel/udev

# The rule file where the package puts it, and udev's version for the guest.
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
fetch_udev() {
  kernel_udev_fetch "$target" || return 1
  mkdir -p "$tree/usr/lib/udev/rules.d"
  cp "$ROOT/udev/60-dutyport.rules" "$tree/usr/lib/udev/rules.d/" &&
    cp "$cache/udev/version" "$tree/udev-version"
}

pack_with_udev() {
  kernel_udev_pack "$1" "$2" "$3" "$tree" "${@:4}"
}

udev_lines() {
  grep -E '^(udev |udev figures|outside pwm|slow rule)' "$1" || true
}

# Files of its own: the target's kernel test builds the same module beside it.
kernel_guest_run "$target" "$cache/udev-" "$guest_program" PWM-KERNEL-VERDICT \
  --package binutils --timeout "${BOARDKIT_KERNEL_BOOT_TIMEOUT:-300}" \
  --what "with udev" --before "$here/start-udevd" --after "$here/stop-udevd" \
  --prepare fetch_udev --pack pack_with_udev --after-boot udev_lines
