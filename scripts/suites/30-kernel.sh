# Runs the PWM module against the kernel's PWM class, in a Debian kernel
# booted under QEMU, from a build folder of its own.
set -eu
source "$(dirname "$0")/../lib/common.sh"
ensure_packages cmake make g++
cd "$ROOT"
cmake -S . -B build/kernel -DCMAKE_BUILD_TYPE=Release -DBOARDKIT_WERROR=ON -DBOARDKIT_TESTS=OFF \
  -DBOARDKIT_KERNEL_TESTS=ON >/dev/null
cmake --build build/kernel --target pwm_kernel_test --parallel "$JOBS"
ctest --test-dir build/kernel -L kernel --output-on-failure --no-tests=error
