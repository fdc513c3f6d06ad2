# SPDX-License-Identifier: MIT
# Shared by the toolchain files: Debian's cross compiler for the
# architecture whose toolchain file (in BOARDKIT_TOOLCHAIN_FILE) includes
# this one, its sysroot for libraries and headers, and qemu user-mode
# emulation so that the target's programs, test binaries among them, run on
# the build machine. The triplet, the processor and the emulator come from
# that architecture's row of cmake/architectures.tsv.
set(CMAKE_SYSTEM_NAME Linux)

include(${CMAKE_CURRENT_LIST_DIR}/../BoardkitArchitectures.cmake)
get_filename_component(boardkit_toolchain_name ${BOARDKIT_TOOLCHAIN_FILE} NAME)
foreach(arch IN LISTS BOARDKIT_ARCHITECTURES)
  get_filename_component(name "${BOARDKIT_ARCH_${arch}_TOOLCHAIN}" NAME)
  if(name STREQUAL boardkit_toolchain_name)
    set(BOARDKIT_TRIPLE ${BOARDKIT_ARCH_${arch}_TRIPLET})
    set(CMAKE_SYSTEM_PROCESSOR ${BOARDKIT_ARCH_${arch}_PROCESSOR})
    set(BOARDKIT_QEMU ${BOARDKIT_ARCH_${arch}_QEMU})
  endif()
endforeach()
if(NOT BOARDKIT_QEMU)
  message(FATAL_ERROR "${boardkit_toolchain_name} is no cross architecture's toolchain file in cmake/architectures.tsv")
endif()

set(CMAKE_C_COMPILER ${BOARDKIT_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${BOARDKIT_TRIPLE}-g++)

# Appended, not set, so that a staging folder passed on the command line
# (-DCMAKE_FIND_ROOT_PATH=...) is searched as well.
set(boardkit_sysroot /usr/${BOARDKIT_TRIPLE})
list(APPEND CMAKE_FIND_ROOT_PATH ${boardkit_sysroot})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# An absolute path, because the tests start the emulator with posix_spawn,
# which does not search PATH.
find_program(BOARDKIT_QEMU_PROGRAM ${BOARDKIT_QEMU} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${BOARDKIT_QEMU_PROGRAM} -L ${boardkit_sysroot})
