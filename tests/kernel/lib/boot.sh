# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# A target's kernel booted under QEMU with an initramfs.
#
#   kernel_target_boot TARGET INITRAMFS CONSOLE [TIMEOUT_SECONDS [PARAMETERS [QEMU_ARG...]]]
#                                       boot, console to CONSOLE; 124: timeout;
#                                       PARAMETERS join the kernel's command line

# One CPU and TCG everywhere, so a target's run time says the same on any
# build machine; panic=-1 and oops=panic turn a kernel fault into a stop.
kernel_target_boot() {
  local target=$1 initramfs=$2 console=$3 timeout_seconds=${4:-120} parameters=${5:-} status=0
  shift "$(($# < 5 ? $# : 5))"
  kernel_target_load "$target" || return 1
  [ -n "${KT_IMAGE:-}" ] || kernel_target_fetch "$target" || return 1
  rm -f "$console"
  timeout --kill-after=10 "$timeout_seconds" \
    "${KT_QEMU[@]}" -accel tcg -m 256M -smp 1 -nodefaults -no-reboot -display none \
    -serial "file:$console" -kernel "$KT_IMAGE" -initrd "$initramfs" \
    -append "console=$KT_CONSOLE panic=-1 oops=panic${parameters:+ $parameters}" "$@" ||
    status=$?
  [ -e "$console" ] && sed -i 's/\r$//' "$console"
  return $status
}
