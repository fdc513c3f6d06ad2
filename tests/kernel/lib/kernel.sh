# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# The kernel targets' functions, from the files of this folder: the targets
# (targets.sh), fetching (fetch.sh), building (build.sh), booting (boot.sh)
# and judging a console (judge.sh). Source it after scripts/lib/common.sh
# and archive.sh.
for _kernel_lib in targets fetch build boot judge; do
  # shellcheck source=/dev/null
  source "$(dirname "${BASH_SOURCE[0]}")/$_kernel_lib.sh"
done
unset _kernel_lib
