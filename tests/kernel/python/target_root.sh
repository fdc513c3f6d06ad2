#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Bookworm's Python headers and pybind11's for ARCH, unpacked from the
# private archive into build/python-target/ARCH (kept while the build
# machine's Python stays), for the kernel suite's cross build of the module.
#
# Usage: tests/kernel/python/target_root.sh ARCH
set -euo pipefail
source "$(dirname "$0")/../../../scripts/lib/project.sh"
source "$(dirname "$0")/../../../scripts/lib/debian_archive.sh"
source "$(dirname "$0")/../../../scripts/lib/python_target.sh"
[ $# -eq 1 ] || { echo "usage: $0 ARCH" >&2; exit 2; }
python_target_root "$1" >/dev/null
