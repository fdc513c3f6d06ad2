# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# The booted Debian system of a kernel target: a bookworm root of the
# target's architecture made by mmdebstrap, as the package suite makes its
# roots, with systemd, udev and the target's own kernel package, whose
# postinst has Debian's initramfs-tools make the initramfs that mounts it.
# The root is made once per kernel release and kept as a tarball; each boot
# unpacks it, installs the project's packages with dpkg and makes a disk
# image of it. Root only: mmdebstrap's root mode, chroot, and mke2fs giving
# the files their owners. An ARM root runs its maintainer scripts under
# qemu user-mode emulation in a namespace of its own
# (scripts/lib/binfmt_namespace.sh).
#
#   boot_root_tarball TARGET        the cached tarball's path, made when missing
#   boot_root_unpack TARGET DIR     the tarball unpacked into DIR
#   boot_root_run TARGET DIR CMD... CMD in the unpacked root (chroot), emulated for ARM
#   boot_root_image DIR IMAGE       DIR as an ext4 disk image
#   boot_system_make TARGET WORK CUSTOMIZE
#                                   WORK/root.img and WORK/initrd.img: the root
#                                   with the dutyport package (dpkg), the sim
#                                   chip's module loaded at boot, then
#                                   CUSTOMIZE ROOT_DIR run on it
#
# Source it after scripts/lib/project.sh, debian_archive.sh,
# binfmt_namespace.sh and tests/kernel/lib/kernel.sh, once the target is
# fetched.

# What the booted system holds beyond the apt variant: systemd as PID 1 and
# its udevd, the kernel with Debian's initramfs, what the project's package
# needs, a console login for scripts/board.
_boot_root_include() {
  local release=$1
  echo "systemd-sysv,udev,kmod,initramfs-tools,linux-image-$release,adduser,login,passwd,bash-completion,less,procps"
}

# _boot_root_qemu_arch TARGET: the qemu-user name of a foreign root's
# architecture; nothing for amd64.
_boot_root_qemu_arch() {
  case $(kernel_target_archive "$1") in
    *-arm64) echo aarch64 ;;
    *-armhf) echo arm ;;
  esac
}

_boot_root_arch() {
  local archive
  archive=$(kernel_target_archive "$1") || return 1
  echo "${archive#*-}"
}

# _boot_root_in_emulation TARGET COMMAND...: COMMAND as it is for amd64,
# else where the kernel hands the root's programs to qemu.
_boot_root_in_emulation() {
  local qemu_arch
  qemu_arch=$(_boot_root_qemu_arch "$1")
  shift
  if [ -z "$qemu_arch" ]; then
    "$@"
  else
    in_binfmt_namespace "$qemu_arch" "$@"
  fi
}

boot_root_tarball() {
  local target=$1 cache release arch recipe tarball initramfs
  cache=$(kernel_target_cache "$target") || return 1
  release=$(kernel_target_release "$target") || return 1
  arch=$(_boot_root_arch "$target") || return 1
  # One path whoever sources this file, as it is part of the recipe.
  initramfs=$(realpath "$(dirname "${BASH_SOURCE[0]}")/initramfs")
  # shellcheck disable=SC2016 # mmdebstrap's hook expands $1, the root
  local bootstrap=(mmdebstrap --quiet --format=tar --architectures="$arch" --variant=apt
    --include="$(_boot_root_include "$release")"
    --setup-hook='mkdir -p "$1/etc/initramfs-tools/conf.d" "$1/etc/initramfs-tools/hooks"'
    --setup-hook="copy-in $initramfs/boardkit.conf /etc/initramfs-tools/conf.d"
    --setup-hook="copy-in $initramfs/boardkit /etc/initramfs-tools/hooks"
    bookworm)
  # The recipe: the command and what the files it copies in hold.
  recipe="${bootstrap[*]} $(cat "$initramfs"/* | md5sum)"
  tarball=$cache/boot/root.tar
  mkdir -p "$cache/boot"
  (
    flock 9
    if [ -s "$tarball" ] && [ "$(cat "$tarball.recipe" 2>/dev/null)" = "$recipe" ]; then exit 0; fi
    echo "making the booted bookworm root of $target (mmdebstrap, once)" >&2
    archive_sources bookworm bookworm-updates bookworm-security >"$cache/boot/sources.list" || exit 1
    _boot_root_in_emulation "$target" "${bootstrap[@]}" "$cache/boot/root.new.tar" \
      "$cache/boot/sources.list" || exit 1
    mv "$cache/boot/root.new.tar" "$tarball"
    echo "$recipe" >"$tarball.recipe"
  ) 9>"$cache/boot/.lock" || return 1
  echo "$tarball"
}

boot_root_unpack() {
  local target=$1 dir=$2 tarball
  tarball=$(boot_root_tarball "$target") || return 1
  mkdir -p "$dir"
  tar -C "$dir" --numeric-owner -xpf "$tarball"
}

boot_root_run() {
  local target=$1 dir=$2
  shift 2
  _boot_root_in_emulation "$target" unshare --mount --pid --fork --kill-child \
    --mount-proc="$dir/proc" chroot "$dir" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}

# A quarter free on top of what the files take, so that the journal and
# the test's files have room.
boot_root_image() {
  local dir=$1 image=$2 size_kib
  size_kib=$(du -sk --one-file-system "$dir" | cut -f1)
  rm -f "$image"
  mke2fs -q -t ext4 -L boardkit-root -E root_owner=0:0 -d "$dir" "$image" \
    "$((size_kib + size_kib / 4 + 65536))k"
}

boot_system_make() {
  local target=$1 work=$2 customize=$3 cache release arch deb root
  cache=$(kernel_target_cache "$target") || return 1
  release=$(kernel_target_release "$target") || return 1
  arch=$(_boot_root_arch "$target") || return 1
  # shellcheck disable=SC2153 # ROOT comes from project.sh
  kernel_target_build_module "$target" "$ROOT/tests/kernel/module" "$cache/module" || return 1
  boot_root_tarball "$target" >/dev/null || return 1
  echo "--- the $arch packages (scripts/package $arch)"
  "$ROOT/scripts/package" "$arch" >"$work/package.log" 2>&1 ||
    { tail -20 "$work/package.log"; return 1; }
  deb=$ROOT/build/packages/dutyport_$(project_version)_$arch.deb
  root=$work/root
  echo "--- the root: dutyport by dpkg, the module at boot"
  boot_root_unpack "$target" "$root" || return 1
  cp "$deb" "$root/tmp/dutyport.deb" || return 1
  boot_root_run "$target" "$root" dpkg -i /tmp/dutyport.deb >"$work/dpkg.log" 2>&1 ||
    { cat "$work/dpkg.log"; return 1; }
  rm "$root/tmp/dutyport.deb"
  install -D -m 644 "$cache/module/pwm_sim.ko" "$root/lib/modules/$release/updates/pwm_sim.ko" &&
    depmod -b "$root" "$release" &&
    echo pwm_sim >"$root/etc/modules-load.d/pwm_sim.conf" &&
    echo boardkit >"$root/etc/hostname" || return 1
  "$customize" "$root" || return 1
  cp "$root/boot/initrd.img-$release" "$work/initrd.img" &&
    boot_root_image "$root" "$work/root.img" || return 1
  rm -rf --one-file-system "$root"
}

# boot_system_console TARGET WORK: boots WORK's system with its console on
# this terminal (the monitor's Ctrl-A X as well), until it powers off.
# The machine is the kernel suite's, read from the target's record.
boot_system_console() {
  kernel_target_load "$1" || return 1
  [ -n "${KT_IMAGE:-}" ] || kernel_target_fetch "$1" >/dev/null || return 1
  "${KT_QEMU[@]}" -accel tcg -m 512M -smp 1 -nodefaults -no-reboot -display none \
    -serial mon:stdio -kernel "$KT_IMAGE" -initrd "$2/initrd.img" \
    -append "console=$KT_CONSOLE root=/dev/vda rw quiet" \
    -drive "file=$2/root.img,if=virtio,format=raw"
}
