# SPDX-License-Identifier: MIT
# Reads cmake/architectures.tsv, the one table of the architectures the
# project builds for (scripts/lib/architectures.sh reads it for bash). Sets
# BOARDKIT_ARCHITECTURES, the Debian names, and for each name ARCH
# BOARDKIT_ARCH_<ARCH>_TRIPLET, _PROCESSOR and _QEMU (empty for the build
# machine's own). A toolchain file includes it too, before any project.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/architectures.tsv boardkit_architecture_rows REGEX "^[^#]")
set(BOARDKIT_ARCHITECTURES "")
foreach(row IN LISTS boardkit_architecture_rows)
  string(REPLACE "\t" ";" fields "${row}")
  list(GET fields 0 arch)
  list(GET fields 1 BOARDKIT_ARCH_${arch}_TRIPLET)
  list(GET fields 2 BOARDKIT_ARCH_${arch}_PROCESSOR)
  list(GET fields 3 BOARDKIT_ARCH_${arch}_QEMU)
  if(BOARDKIT_ARCH_${arch}_QEMU STREQUAL "-")
    set(BOARDKIT_ARCH_${arch}_QEMU "")
  endif()
  list(APPEND BOARDKIT_ARCHITECTURES ${arch})
endforeach()
