# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# The kernel targets' functions, from the files of this folder: the targets
# (targets.sh), fetching (fetch.sh), building (build.sh), booting (boot.sh),
# judging a console (judge.sh) and the one runner of a guest that the tests
# call (guest.sh). Source it after scripts/lib/project.sh and
# debian_archive.sh.
for _kernel_lib in targets fetch build boot judge guest; do
  # shellcheck source=/dev/null
  source "$(dirname "${BASH_SOURCE[0]}")/$_kernel_lib.sh"
done
unset _kernel_lib
