# SPDX-License-Identifier: MIT
# Builds both ARM configurations with Debian's cross compilers (warnings as
# errors), runs their tests under qemu user-mode emulation, checks with
# `file` that the binaries are ARM, and builds the example host program of
# examples/ for the board against each installed cross build; lists the
# tests skipped, with their reasons.
# aarch64 links tintpage statically, so both kinds of program are covered.
set -eu
source "$(dirname "$0")/../lib/project.sh"
source "$(dirname "$0")/../lib/example_checks.sh"
ensure_suite_packages cross
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# expect_file PATH WORDS...: `file` describes PATH with each of WORDS.
expect_file() {
  local path=$1 described word
  shift
  described=$(file -b "$path")
  for word in "$@"; do
    if [[ $described != *"$word"* ]]; then
      echo "$path is not '$word': $described" >&2
      return 1
    fi
  done
  echo "$(basename "$path"): $described"
}

# cross_build NAME TRIPLE STATIC_TINTPAGE TINTPAGE_LINKAGE MACHINE...
cross_build() {
  local name=$1 triple=$2 static=$3 linkage=$4
  local toolchain=$ROOT/cmake/toolchains/$triple.cmake
  shift 4
  local build=$ROOT/build/$name prefix=$work/$name/prefix consumer=$work/$name/consumer
  local start=$SECONDS
  echo "--- $name"
  cmake -S "$ROOT" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Debug \
    -DBOARDKIT_WERROR=ON -DBOARDKIT_TESTS=ON -DBOARDKIT_STATIC_TINTPAGE="$static" >/dev/null
  cmake --build "$build" --parallel "$JOBS" >/dev/null
  # Tests labelled native_only need the build machine itself (README).
  ctest --test-dir "$build" --parallel "$JOBS" --output-on-failure --no-tests=error \
    --label-exclude native_only --output-junit "$build/ctest-junit.xml"
  expect_file "$build/cgi/tintpage" "$@" "$linkage"
  expect_file "$build/tests/cgi/tintpage_test" "$@"

  cmake --install "$build" --prefix "$prefix" >/dev/null
  expect_file "$prefix/bin/tintpage" "$@" "$linkage"
  cmake -S "$ROOT/examples" -B "$consumer" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_FIND_ROOT_PATH="$prefix" >/dev/null
  cmake --build "$consumer" >/dev/null
  expect_file "$consumer/servo" "$@"
  local qemu
  qemu=$(sed -n 's/^BOARDKIT_QEMU_PROGRAM:[^=]*=//p' "$consumer/CMakeCache.txt")
  expect_probe "$qemu" -L "/usr/$triple" "$consumer/servo"
  echo "--- $name took $((SECONDS - start)) s with $JOBS jobs"
}

cross_build armhf arm-linux-gnueabihf OFF "dynamically linked" "ELF 32-bit" "ARM, EABI5"
cross_build aarch64 aarch64-linux-gnu ON "statically linked" "ELF 64-bit" "ARM aarch64"
python3 "$ROOT/scripts/lib/skipped_tests.py" "$ROOT"/build/{armhf,aarch64}/ctest-junit.xml
