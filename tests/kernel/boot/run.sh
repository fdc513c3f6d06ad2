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
arch=$(_boot_root_arch "$target")
kernel_target_build_module "$target" "$ROOT/tests/kernel/module" "$cache/module"
boot_root_tarball "$target" >/dev/null

echo "--- the $arch packages (scripts/package $arch)"
"$ROOT/scripts/package" "$arch" >"$cache/boot/package.log" 2>&1 ||
  { tail -20 "$cache/boot/package.log"; exit 1; }
deb=$ROOT/build/packages/dutyport_$(project_version)_$arch.deb

work=$(mktemp -d "$cache/boot/work.XXXXXX")
trap 'rm -rf --one-file-system "$work"' EXIT
root=$work/root
echo "--- the root: dutyport by dpkg, the module, the settings"
boot_root_unpack "$target" "$root"
cp "$deb" "$root/tmp/dutyport.deb"
boot_root_run "$target" "$root" dpkg -i /tmp/dutyport.deb >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log"; exit 1; }
rm "$root/tmp/dutyport.deb"
install -D -m 644 "$cache/module/pwm_sim.ko" "$root/lib/modules/$release/updates/pwm_sim.ko"
depmod -b "$root" "$release"
echo pwm_sim >"$root/etc/modules-load.d/pwm_sim.conf"
install -m 644 "$here/dutyport.conf" "$root/etc/dutyport.conf"
install -m 755 "$here/boot-check" "$root/usr/local/sbin/boot-check"
install -m 644 "$here/boot-check.service" "$root/etc/systemd/system/boot-check.service"
install -D -m 644 "$here/id.conf" "$root/etc/systemd/system/dutyport-apply@.service.d/id.conf"
ln -s /etc/systemd/system/boot-check.service "$root/etc/systemd/system/multi-user.target.wants/"
echo boardkit >"$root/etc/hostname"
cp "$root/boot/initrd.img-$release" "$work/initrd.img"
boot_root_image "$root" "$work/root.img"
rm -rf --one-file-system "$root"

console=$cache/boot/console.log
echo "--- booting $release ($target): systemd from the disk, under QEMU (TCG)"
started=$SECONDS
qemu_status=0
kernel_target_boot "$target" "$work/initrd.img" "$console" "$boot_timeout" \
  "root=/dev/vda rw systemd.show_status=true" \
  -m 512M -drive "file=$work/root.img,if=virtio,format=raw" || qemu_status=$?
echo "the guest ran for $((SECONDS - started)) s"
[ "$qemu_status" -ne 124 ] || echo "the guest did not power off within $boot_timeout s" >&2
grep -E '^(  |boot figures:|security figure:|boot check:)' "$console" || true
if ! kernel_console_judge "$console" BOOT-VERDICT || [ "$qemu_status" -ne 0 ]; then
  echo "--- guest console ($console)"
  cat "$console"
  exit 1
fi
