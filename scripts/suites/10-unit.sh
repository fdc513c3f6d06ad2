# Builds both presets with warnings as errors and runs their CTest suites.
set -eu
source "$(dirname "$0")/../lib/common.sh"
ensure_packages cmake make g++ libgtest-dev libgmock-dev strace
cd "$ROOT"
for preset in default asan; do
  echo "--- preset $preset"
  cmake --preset "$preset" -DBOARDKIT_WERROR=ON -DBOARDKIT_TESTS=ON >/dev/null
  cmake --build --preset "$preset" --parallel "$JOBS"
  ctest --preset "$preset" --parallel "$JOBS"
done
