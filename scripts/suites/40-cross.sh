# SPDX-License-Identifier: MIT
# Builds both ARM configurations with Debian's cross compilers (warnings as
# errors), runs their tests under qemu user-mode emulation, checks with
# `file` that the binaries are ARM, and builds the example host program of
# examples/ for the board against each installed cross build; lists the
# tests skipped, with their reasons.
# arm64 links tintpage statically (its preset), so both kinds of program
# are covered; the words `file` must print come from cmake/architectures.tsv.
set -eu
source "$(dirname "$0")/../lib/project.sh"
source "$(dirname "$0")/../lib/example_checks.sh"
source "$(dirname "$0")/../lib/architectures.sh"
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

# cross_build PRESET ARCH TINTPAGE_LINKAGE: the preset's build (build/PRESET)
# of the Debian architecture ARCH of cmake/architectures.tsv.
cross_build() {
  local name=$1 arch=$2 linkage=$3 triple toolchain words=()
  triple=$(architecture_field "$arch" triplet)
  toolchain=$ROOT/$(architecture_field "$arch" toolchain)
  mapfile -t words < <(architecture_field "$arch" file_words)
  local build=$ROOT/build/$name prefix=$work/$name/prefix consumer=$work/$name/consumer
  local start=$SECONDS
  echo "--- $name"
  (cd "$ROOT" && cmake --workflow --preset "$name")
  expect_file "$build/cgi/tintpage" "${words[@]}" "$linkage"
  expect_file "$build/tests/cgi/tintpage_test" "${words[@]}"

  cmake --install "$build" --prefix "$prefix" >/dev/null
  expect_file "$prefix/bin/tintpage" "${words[@]}" "$linkage"
  cmake -S "$ROOT/examples" -B "$consumer" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_FIND_ROOT_PATH="$prefix" >/dev/null
  cmake --build "$consumer" >/dev/null
  expect_file "$consumer/servo" "${words[@]}"
  local qemu
  qemu=$(sed -n 's/^BOARDKIT_QEMU_PROGRAM:[^=]*=//p' "$consumer/CMakeCache.txt")
  expect_probe "$qemu" -L "/usr/$triple" "$consumer/servo"
  echo "--- $name took $((SECONDS - start)) s with $JOBS jobs"
}

cross_build armhf armhf "dynamically linked"
cross_build arm64 arm64 "statically linked"
python3 "$ROOT/tests/judges/skipped_tests.py" "$ROOT"/build/{armhf,arm64}/ctest-junit.xml
