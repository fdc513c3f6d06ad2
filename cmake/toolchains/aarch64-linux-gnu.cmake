# SPDX-License-Identifier: MIT
# 64-bit ARM boards: Debian's g++-aarch64-linux-gnu, tests run under
# qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(BOARDKIT_TRIPLE aarch64-linux-gnu)
set(BOARDKIT_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
