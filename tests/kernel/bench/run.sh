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
source "$(dirname "$0")/../../../scripts/lib/architectures.sh"

target=${1:-x86_64_newest}
case $target in
  x86_64_newest | arm64_newest) ;;
  *) echo "usage: $0 [x86_64_newest|arm64_newest]" >&2; exit 2 ;;
esac

mapfile -t packages < <(kernel_target_packages "$target")
packages+=(cmake make)
for arch in $(architecture_names); do packages+=("$(architecture_compiler_package "$arch" g++)"); done
ensure_packages "${packages[@]}"
cd "$ROOT"
cmake --preset kernel >/dev/null
cmake --build --preset kernel --target pwm_waveform_bench kernel_guests --parallel "$JOBS" >/dev/null
# Where the build put the target's program, as its build knows it.
program=$(awk -F'\t' -v target="$target" '$1 == target && $2 == "pwm_waveform_bench" { print $3 }' \
  "$ROOT/build/kernel/tests/kernel/guest-programs.tsv")

bench_lines() {
  grep '^bench ' "$1" || true
}

kernel_guest_run "$target" "$(kernel_target_cache "$target")/bench-" "$program" PWM-BENCH-VERDICT \
  --timeout "${BOARDKIT_KERNEL_BOOT_TIMEOUT:-300}" --what "for the waveform benchmark" \
  --after-boot bench_lines
