# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets with Clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for a bounded number of inputs,
# starting from its seed corpus in fuzz/corpus/. A finding fails the suite and
# its input is kept in build/fuzz/findings/.
set -eu
source "$(dirname "$0")/../lib/project.sh"
ensure_suite_packages fuzz
cd "$ROOT"

build=build/fuzz
cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBOARDKIT_WERROR=ON -DBOARDKIT_SANITIZE=ON \
  -DBOARDKIT_FUZZ=ON -DBOARDKIT_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzz_page fuzz_dutyport_read --parallel "$JOBS"
mkdir -p "$build/findings"

# fuzz TARGET RUNS MAX_LEN: new inputs go to a scratch corpus, so the seeds in
# the repository stay as they are and each run starts from them alone.
fuzz() {
  local target=$1 runs=$2 max_len=$3
  local scratch=$build/corpus/$target log=$build/$target.log
  rm -rf "$scratch"
  mkdir -p "$scratch"
  echo "--- fuzz_$target: $runs runs"
  if ! "$build/fuzz/fuzz_$target" -runs="$runs" -max_len="$max_len" -timeout=10 \
      -artifact_prefix="$build/findings/$target-" -print_final_stats=1 \
      "$scratch" "fuzz/corpus/$target" 2>"$log"; then
    tail -n 40 "$log"
    echo "fuzz_$target found a fault; its input is in $build/findings/" >&2
    return 1
  fi
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log"
}

# Sized for about half a minute each on one core of a small machine.
fuzz page 1000000 1024
fuzz dutyport_read 150000 4200
