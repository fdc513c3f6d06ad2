# SPDX-License-Identifier: MIT
# Builds both presets with warnings as errors, runs their CTest suites and
# lists the tests they skipped with the reasons, then runs scripts/lint.
set -eu
source "$(dirname "$0")/../lib/common.sh"
ensure_packages cmake make g++ libgtest-dev libgmock-dev strace python3
cd "$ROOT"
reports=()
for preset in default asan; do
  echo "--- preset $preset"
  cmake --preset "$preset" -DBOARDKIT_WERROR=ON -DBOARDKIT_TESTS=ON >/dev/null
  cmake --build --preset "$preset" --parallel "$JOBS"
  ctest --preset "$preset" --parallel "$JOBS" --output-junit "$ROOT/build/$preset/ctest-junit.xml"
  reports+=("build/$preset/ctest-junit.xml")
done
python3 scripts/lib/skipped_tests.py "${reports[@]}"
echo "--- lint"
scripts/lint
