# SPDX-License-Identifier: MIT
# Runs the unit test binaries of both deliverables under valgrind memcheck,
# following the programs they start: no memory error, no leak, and no
# descriptor left open at exit by our code. They are the CTest tests
# labelled memcheck of the ci preset's build (cmake/BoardkitMemcheck.cmake),
# the last of which is the judge of their logs.
set -eu
source "$(dirname "$0")/../lib/project.sh"
ensure_suite_packages valgrind
cd "$ROOT"

# The ci preset's plain build, the one the unit suite has just built
# (memcheck cannot run sanitized binaries).
cmake --workflow --preset memcheck
