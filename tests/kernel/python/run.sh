#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Boots one target's Debian kernel under QEMU with the simulated PWM chip
# and Debian's python3 of the target's architecture (lib/python.sh), the
# module dutyport installed where python3-dutyport puts it, and runs the
# module's checks (checks.py) and a typed session (session.py) there. Fails
# unless the console shows a passing verdict and no kernel fault. With a
# third argument, the static C++ waveform benchmark, the guest runs it and
# the Python benchmark (bench.py) instead, and the figures are printed.
#
# Usage: tests/kernel/python/run.sh TARGET PACKAGE_FOLDER [BENCH_PROGRAM]
# PACKAGE_FOLDER: the build's python/dutyport of the target's architecture.
# The console is kept as build/kernel-cache/TARGET/python-console.log
# (python-bench-console.log for the benchmark).
set -euo pipefail
source "$(dirname "$0")/../../../scripts/lib/project.sh"
source "$(dirname "$0")/../../../scripts/lib/debian_archive.sh"
source "$(dirname "$0")/../../../scripts/lib/python_target.sh"
source "$(dirname "$0")/../lib/kernel.sh"
source "$(dirname "$0")/../lib/udev.sh"
source "$(dirname "$0")/../lib/python.sh"
here=$ROOT/tests/kernel/python

[ $# -eq 2 ] || [ $# -eq 3 ] || {
  echo "usage: $0 TARGET PACKAGE_FOLDER [BENCH_PROGRAM]" >&2
  exit 2
}
target=$1 package=$2 bench_program=${3:-}
boot_timeout=${BOARDKIT_KERNEL_BOOT_TIMEOUT:-300}
compgen -G "$package/_dutyport.*.so" >/dev/null || {
  echo "no module _dutyport in $package (a build with BOARDKIT_PYTHON)" >&2
  exit 1
}

mapfile -t packages < <(kernel_target_packages "$target")
require_packages "${packages[@]}" binutils cpio
kernel_target_fetch "$target"
kernel_python_fetch "$target"
cache=$(kernel_target_cache "$target")
release=$(kernel_target_release "$target")
python=$(kernel_python_tree "$target")
# A folder of its own: the target's other guests build the same module beside it.
kernel_target_build_module "$target" "$ROOT/tests/kernel/module" "$cache/python-module"

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
site=$tree/usr/lib/python3/dist-packages/dutyport
mkdir -p "$site" "$tree/python-tests"
cp "$package"/__init__.py "$package"/__init__.pyi "$package"/py.typed "$package"/_dutyport.*.so \
  "$site/"
/usr/bin/python3 -m compileall -q --invalidation-mode unchecked-hash "$site" >/dev/null
cp "$here"/checks.py "$here"/session.py "$here"/bench.py "$tree/python-tests/"
project_version >"$tree/python-tests/version"
cp "$cache/python-module/pwm_sim.ko" "$tree/"
parameters=
mode=python
if [ -n "$bench_program" ]; then
  cp "$bench_program" "$tree/"
  parameters=python_mode=bench mode=python-bench
fi
initramfs=$cache/$mode-initramfs.cpio.gz
kernel_python_pack "$target" "$initramfs" "$here/init" "$tree"

console=$cache/$mode-console.log
echo "booting $release ($target) with python $(cat "$python/python-version") under QEMU (TCG)"
qemu_status=0
kernel_target_boot "$target" "$initramfs" "$console" "$boot_timeout" "$parameters" ||
  qemu_status=$?
if [ "$qemu_status" -eq 124 ]; then
  echo "the guest did not power off within ${boot_timeout} s" >&2
fi
if [ -n "$bench_program" ]; then
  grep -E '^(python:|bench )' "$console" || true
  grep -q '^guest test program exited with status 0$' "$console" && [ "$qemu_status" -eq 0 ] && exit 0
  echo "--- guest console ($console)"
  cat "$console"
  exit 1
fi
sed -n '/^PYTHON-SESSION-BEGIN$/,/^PYTHON-SESSION-END$/p' "$console" | sed '1d;$d'
if ! kernel_console_judge "$console" PWM-KERNEL-VERDICT || [ "$qemu_status" -ne 0 ] ||
  ! grep -q '^python session exited with status 0$' "$console"; then
  echo "--- guest console ($console)"
  cat "$console"
  exit 1
fi
