# SPDX-License-Identifier: MIT
# Builds the ci and ci-asan presets (warnings as errors, clang-tidy in ci),
# runs their CTest suites and lists the tests they skipped with the reasons,
# then runs scripts/lint. As root it also runs the stand-in sysfs tests as
# user nobody, the way an ordinary user's run takes.
set -eu
source "$(dirname "$0")/../lib/project.sh"
ensure_suite_packages unit
cd "$ROOT"
reports=()
for preset in ci ci-asan; do
  echo "--- preset $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --parallel "$JOBS"
  ctest --preset "$preset" --parallel "$JOBS" --output-junit "$ROOT/build/$preset/ctest-junit.xml"
  reports+=("build/$preset/ctest-junit.xml")
done
python3 scripts/lib/skipped_tests.py "${reports[@]}"

# As root, the stand-in sysfs tests mount in a mount namespace alone; an
# ordinary user's way goes through a user namespace of its own, taken here
# as user nobody. They skip, with the reason, where the machine has none.
echo "--- the stand-in sysfs tests as user nobody"
nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
for sysfs_tests in build/ci/tests/pwm/sysfs_paths_test build/ci/tests/tools/command_test; do
  if [ "$(id -u)" -ne 0 ]; then
    echo "not root: the runs above took an ordinary user's way"
    break
  elif ! "${nobody[@]}" test -x "$ROOT/$sysfs_tests"; then
    echo "not run: user nobody cannot reach $ROOT/$sysfs_tests"
    continue
  fi
  echo "$(basename "$sysfs_tests"):"
  out=$(cd / && "${nobody[@]}" "$ROOT/$sysfs_tests" 2>&1) || { printf '%s\n' "$out"; exit 1; }
  grep -E '^\[  (PASSED|SKIPPED) +\] [0-9]+ tests?[ .,]' <<<"$out"
  # GoogleTest puts the reason of a skip on the line after "Skipped".
  grep -A1 ': Skipped$' <<<"$out" | grep -v -e ': Skipped$' -e '^--$' | sort | uniq -c || true
done
# The Python module's tests take the same way, through their launcher.
echo "--- the Python module's stand-in tests as user nobody"
python_tests=(/usr/bin/python3 -m unittest test_module test_channel test_waveform)
if [ "$(id -u)" -ne 0 ]; then
  echo "not root: the runs above took an ordinary user's way"
elif ! "${nobody[@]}" test -x "$ROOT/build/ci/tests/python/private_sysfs_run"; then
  echo "not run: user nobody cannot reach $ROOT/build/ci/tests/python/private_sysfs_run"
else
  out=$(cd "$ROOT/tests/python" && "${nobody[@]}" env PYTHONPATH="$ROOT/build/ci/python:." \
    PYTHONDONTWRITEBYTECODE=1 DUTYPORT_COMMAND="$ROOT/build/ci/tools/dutyport" \
    "$ROOT/build/ci/tests/python/private_sysfs_run" "${python_tests[@]}" 2>&1) || {
    printf '%s\n' "$out"
    exit 1
  }
  # unittest ends with "OK" or "OK (skipped=N)", and names each skip's reason.
  tail -1 <<<"$out"
  grep -o "skipped '.*'" <<<"$out" | sort | uniq -c || true
fi
echo "--- lint"
scripts/lint
