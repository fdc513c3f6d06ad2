# SPDX-License-Identifier: MIT
# Runs the PWM module against the kernel's PWM class, in Debian's kernels
# booted under QEMU (every target of tests/kernel/targets.tsv, side by
# side), from a build folder of its own. Needs root only to install what
# is missing.
set -eu
source "$(dirname "$0")/../lib/project.sh"
source "$(dirname "$0")/../../tests/kernel/lib/targets.sh"
# The build's tools (python3-dev and pybind11-dev: the Python guests'
# module) and the pin test's (tests/kernel/pin/run.sh) beside the targets'
# own.
packages=(cmake make g++ binutils g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user
  python3-dev pybind11-dev)
mapfile -t -O ${#packages[@]} packages < <(grep -v '^#' "$ROOT/tests/kernel/pin/packages.txt")
mapfile -t -O ${#packages[@]} packages < <(grep -v '^#' "$ROOT/tests/kernel/boot/packages.txt")
for target in $(kernel_target_names); do
  mapfile -t -O ${#packages[@]} packages < <(kernel_target_packages "$target")
done
mapfile -t packages < <(printf '%s\n' "${packages[@]}" | sort -u)
ensure_packages "${packages[@]}"
cd "$ROOT"
cmake --preset kernel >/dev/null
cmake --build --preset kernel --parallel "$JOBS" >/dev/null
status=0
ctest --preset kernel --parallel "$JOBS" || status=$?
# What the suite keeps for its next run, which nothing else sums up.
kept() { du -sh "$ROOT/build/$1" 2>/dev/null | cut -f1; }
echo "kernel suite: keeps under build/ $(kept kernel-cache) in kernel-cache (Debian's kernels" \
  "and udev, the module builds, the initramfs images and consoles), $(kept kernel) in kernel" \
  "(the guest programs) and $(kept apt) in apt (the private apt's lists and packages, the" \
  "package suite's too); removed, they are fetched and built again by the next run"
exit "$status"
