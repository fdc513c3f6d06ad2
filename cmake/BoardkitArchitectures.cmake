# SPDX-License-Identifier: MIT
# Reads cmake/architectures.tsv, the one table of the architectures the
# project builds for (scripts/lib/architectures.sh reads it for bash). Sets
# BOARDKIT_ARCHITECTURES, the Debian names, and for each name ARCH
# BOARDKIT_ARCH_<ARCH>_TRIPLET, _PROCESSOR, _QEMU and _TOOLCHAIN (the last
# two empty for the build machine's own; the toolchain file relative to the
# source tree). A toolchain file includes it too, before any project.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/architectures.tsv boardkit_architecture_rows REGEX "^[^#]")
set(BOARDKIT_ARCHITECTURES "")
foreach(row IN LISTS boardkit_architecture_rows)
  string(REPLACE "\t" ";" fields "${row}")
  list(GET fields 0 arch)
  list(GET fields 1 BOARDKIT_ARCH_${arch}_TRIPLET)
  list(GET fields 2 BOARDKIT_ARCH_${arch}_PROCESSOR)
  list(GET fields 3 BOARDKIT_ARCH_${arch}_QEMU)
  list(GET fields 4 BOARDKIT_ARCH_${arch}_TOOLCHAIN)
  foreach(field QEMU TOOLCHAIN)
    if(BOARDKIT_ARCH_${arch}_${field} STREQUAL "-")
      set(BOARDKIT_ARCH_${arch}_${field} "")
    endif()
  endforeach()
  list(APPEND BOARDKIT_ARCHITECTURES ${arch})
endforeach()
