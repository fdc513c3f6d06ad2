# SPDX-License-Identifier: MIT
# 32-bit ARM boards (ARMv7, hard-float): Debian's g++-arm-linux-gnueabihf,
# tests run under qemu-arm.
set(BOARDKIT_TOOLCHAIN_FILE ${CMAKE_CURRENT_LIST_FILE})
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
