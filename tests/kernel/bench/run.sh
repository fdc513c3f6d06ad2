#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The waveform benchmark (waveform_bench.cpp) in a newest-line guest:
# updates per second and system calls per update through /dev/pwmchip0
# against sysfs. Builds what it needs in build/kernel, as the kernel suite
# does, boots the target and prints the guest's figures.
#
# Usage: tests/kernel/bench/run.sh [TARGET], TARGET x86_64_newest (the
# default) or arm64_newest. The console is kept as
# build/kernel-cache/TARGET/bench-console.log.
set -euo pipefail
source "$(dirname "$0")/../../../scripts/lib/project.sh"
source "$(dirname "$0")/../../../scripts/lib/debian_archive.sh"
source "$(dirname "$0")/../lib/kernel.sh"

target=${1:-x86_64_newest}
case $target in
  x86_64_newest) program=build/kernel/tests/kernel/bench/pwm_waveform_bench ;;
  arm64_newest) program=build/kernel/tests/kernel/guest-arm64/tests/kernel/bench/pwm_waveform_bench ;;
  *) echo "usage: $0 [x86_64_newest|arm64_newest]" >&2; exit 2 ;;
esac
boot_timeout=${BOARDKIT_KERNEL_BOOT_TIMEOUT:-300}

mapfile -t packages < <(kernel_target_packages "$target")
packages+=(cmake make g++ g++-aarch64-linux-gnu g++-arm-linux-gnueabihf)
ensure_packages "${packages[@]}"
cd "$ROOT"
cmake --preset kernel >/dev/null
cmake --build --preset kernel --target pwm_waveform_bench kernel_guests --parallel "$JOBS" >/dev/null

kernel_target_fetch "$target"
cache=$(kernel_target_cache "$target")
release=$(kernel_target_release "$target")
kernel_target_build_module "$target" "$ROOT/tests/kernel/module" "$cache/module"
kernel_target_pack_initramfs "$target" "$cache/bench-initramfs.cpio.gz" \
  "$ROOT/tests/kernel/bench/init" "$cache/module/pwm_sim.ko" "$program"
console=$cache/bench-console.log
echo "booting $release ($target) under QEMU (TCG) for the waveform benchmark"
status=0
kernel_target_boot "$target" "$cache/bench-initramfs.cpio.gz" "$console" "$boot_timeout" ||
  status=$?
grep '^bench ' "$console" || true
if ! grep -q '^PWM-BENCH-VERDICT: PASS' "$console" || [ "$status" -ne 0 ]; then
  echo "--- guest console ($console)"
  cat "$console"
  exit 1
fi
