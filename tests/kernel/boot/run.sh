#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Boots one kernel target's Debian system, systemd as PID 1 with its udevd,
# from a disk, with the project's dutyport package installed by dpkg (its
# postinst makes the group pwm), the simulated chip's module loaded at boot
# from /etc/modules-load.d and /etc/dutyport.conf naming the chip by its
# device. boot-check, a unit of the guest, checks what the boot and the
# package's unit did and powers the guest off; the test passes on its
# verdict and no kernel fault.
#
# Usage: tests/kernel/boot/run.sh TARGET. Root only (the root is made and
# entered with chroot; mke2fs gives its files their owners): otherwise it
# says so and exits 77, which CTest counts as skipped. The root's tarball
# is made once per kernel release in build/kernel-cache/TARGET/boot/; the
# last boot's console is boot/console.log there.
set -euo pipefail
here=$(dirname "$0")
source "$here/../../../scripts/lib/project.sh"
source "$ROOT/scripts/lib/debian_archive.sh"
source "$ROOT/scripts/lib/binfmt_namespace.sh"
source "$here/../lib/kernel.sh"
source "$here/root.sh"

[ $# -eq 1 ] || { echo "usage: $0 TARGET" >&2; exit 2; }
target=$1
boot_timeout=${BOARDKIT_BOOT_TIMEOUT:-600}
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: the booted guest needs root, to make a Debian root and chroot into it"
  exit 77
fi

mapfile -t packages < <(kernel_target_packages "$target"; grep -v '^#' "$here/packages.txt")
require_packages "${packages[@]}"
kernel_target_fetch "$target"
cache=$(kernel_target_cache "$target")
release=$(kernel_target_release "$target")

# The test's own files in the root: the settings, the checks and their unit,
# and the drop-in that shows the instance's user.
add_checks() {
  local root=$1
  install -m 644 "$here/dutyport.conf" "$root/etc/dutyport.conf"
  install -m 755 "$here/boot-check" "$root/usr/local/sbin/boot-check"
  install -m 644 "$here/boot-check.service" "$root/etc/systemd/system/boot-check.service"
  install -D -m 644 "$here/id.conf" "$root/etc/systemd/system/dutyport-apply@.service.d/id.conf"
  ln -s /etc/systemd/system/boot-check.service "$root/etc/systemd/system/multi-user.target.wants/"
}

mkdir -p "$cache/boot"
work=$(mktemp -d "$cache/boot/work.XXXXXX")
trap 'rm -rf --one-file-system "$work"' EXIT
boot_system_make "$target" "$work" add_checks

console=$cache/boot/console.log
echo "--- booting $release ($target): systemd from the disk, under QEMU (TCG)"
started=$SECONDS
qemu_status=0
kernel_target_boot "$target" "$work/initrd.img" "$console" "$boot_timeout" \
  "root=/dev/vda rw systemd.show_status=true" \
  -m 512M -drive "file=$work/root.img,if=virtio,format=raw" || qemu_status=$?
echo "the guest ran for $((SECONDS - started)) s"
[ "$qemu_status" -ne 124 ] || echo "the guest did not power off within $boot_timeout s" >&2
grep -E '^(  [^ ]|boot figures:|security figure:|boot check:)' "$console" || true
if ! kernel_console_judge "$console" BOOT-VERDICT || [ "$qemu_status" -ne 0 ]; then
  echo "--- guest console ($console)"
  cat "$console"
  exit 1
fi
