#!/usr/bin/env bash
# Boots Debian's current amd64 kernel under QEMU with the simulated PWM chip
# (module/) loaded and runs the guest test program there. Fails unless the
# guest's console shows a passing verdict and no panic or oops.
#
# Usage: tests/kernel/run.sh GUEST_TEST_PROGRAM (a statically linked build of
# tests/kernel/guest). The kernel, the module and the initramfs are kept in
# build/kernel-cache/, so only the first run downloads.
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib/common.sh"

[ $# -eq 1 ] || { echo "usage: $0 GUEST_TEST_PROGRAM" >&2; exit 2; }
guest_program=$1
sources=$ROOT/tests/kernel
boot_timeout=${BOARDKIT_KERNEL_BOOT_TIMEOUT:-120}
verdict_tag=PWM-KERNEL-VERDICT

# The image's ABI number moves with security updates and old images leave
# the archive, so the release is read from the meta package every time.
kernel_release() {
  apt-cache depends linux-image-amd64 2>/dev/null |
    sed -n 's/^ *Depends: linux-image-\([0-9].*-amd64\)$/\1/p' | head -n 1
}

# Only the kernel image is needed from the package: PWM support is built in.
fetch_kernel() {
  local release=$1 image=$2 scratch
  scratch=$(mktemp -d)
  if ! (cd "$scratch" && apt-get download -qq "linux-image-$release"); then
    rm -rf "$scratch"
    return 1
  fi
  dpkg-deb --fsys-tarfile "$scratch"/linux-image-"$release"_*.deb |
    tar -xO "./boot/vmlinuz-$release" >"$image.part"
  rm -rf "$scratch"
  mv "$image.part" "$image"
}

build_module() {
  local release=$1 folder=$2
  mkdir -p "$folder"
  cp -p "$sources/module/Kbuild" "$sources/module/pwm_sim.c" "$folder/"
  make -s -C "/usr/src/linux-headers-$release" M="$folder" modules
  local magic
  magic=$(modinfo -F vermagic "$folder/pwm_sim.ko")
  if [[ $magic != "$release "* ]]; then
    echo "pwm_sim.ko has version magic '$magic', not $release" >&2
    return 1
  fi
}

pack_initramfs() {
  local module=$1 archive=$2 staging
  staging=$(mktemp -d)
  mkdir -p "$staging/bin"
  cp /bin/busybox "$staging/bin/busybox"
  cp "$sources/init" "$staging/init"
  cp "$module" "$guest_program" "$staging/"
  (cd "$staging" && find . | cpio -o -H newc --quiet | gzip -1) >"$archive"
  rm -rf "$staging"
}

# QEMU's own status says nothing about the guest; the console does.
judge_console() {
  local log=$1 verdict
  grep -E '^(ok |FAIL |guest test program)' "$log" || true
  if grep -qE 'Kernel panic|Oops|BUG:|WARNING:|Call Trace' "$log"; then
    echo "the guest kernel reported a fault" >&2
    return 1
  fi
  verdict=$(grep -m 1 "^$verdict_tag:" "$log" || true)
  if [ -z "$verdict" ]; then
    echo "no verdict from the guest" >&2
    return 1
  fi
  echo "$verdict"
  [[ $verdict == "$verdict_tag: PASS"* ]] || return 1
  if ! grep -q '^guest test program exited with status 0$' "$log"; then
    echo "the guest test program did not end with status 0" >&2
    return 1
  fi
}

ensure_packages qemu-system-x86 busybox-static cpio gzip kmod make
release=$(kernel_release)
if [ -z "$release" ] || [ ! -s "$ROOT/build/kernel-cache/$release/vmlinuz" ]; then
  # A download is coming, and stale lists may name an image the archive no
  # longer holds.
  _apt_update_once
  release=$(kernel_release)
fi
[ -n "$release" ] || { echo "no linux-image-amd64 in the package lists" >&2; exit 1; }
ensure_packages "linux-headers-$release"

cache=$ROOT/build/kernel-cache/$release
mkdir -p "$cache"
if [ ! -s "$cache/vmlinuz" ]; then
  echo "downloading linux-image-$release"
  fetch_kernel "$release" "$cache/vmlinuz"
fi
build_module "$release" "$cache/module"
pack_initramfs "$cache/module/pwm_sim.ko" "$cache/initramfs.cpio.gz"

console=$cache/console.log
rm -f "$console"
echo "booting $release under QEMU (TCG)"
qemu_status=0
timeout --kill-after=10 "$boot_timeout" \
  qemu-system-x86_64 -accel tcg -m 256M -smp 1 -nodefaults -no-reboot -display none \
  -serial "file:$console" -kernel "$cache/vmlinuz" -initrd "$cache/initramfs.cpio.gz" \
  -append "console=ttyS0 panic=-1 oops=panic" || qemu_status=$?
sed -i 's/\r$//' "$console"
if [ "$qemu_status" -eq 124 ]; then
  echo "the guest did not power off within ${boot_timeout} s" >&2
fi
if ! judge_console "$console" || [ "$qemu_status" -eq 124 ]; then
  echo "--- guest console ($console)"
  cat "$console"
  exit 1
fi
