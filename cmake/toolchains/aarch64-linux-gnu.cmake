# SPDX-License-Identifier: MIT
# 64-bit ARM boards: Debian's g++-aarch64-linux-gnu, tests run under
# qemu-aarch64.
set(BOARDKIT_TOOLCHAIN_FILE ${CMAKE_CURRENT_LIST_FILE})
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
