# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets with Clang, AddressSanitizer and
# UndefinedBehaviorSanitizer (the fuzz preset), and runs each for a bounded
# number of inputs, starting from its seed corpus in fuzz/corpus/, as the
# CTest tests labelled fuzz. A finding fails the suite and its input is kept
# in build/fuzz/findings/.
set -eu
source "$(dirname "$0")/../lib/project.sh"
ensure_suite_packages fuzz
cd "$ROOT"

cmake --workflow --preset fuzz
for target in page dutyport_read; do
  echo "--- fuzz_$target"
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "build/fuzz/$target.log"
done
