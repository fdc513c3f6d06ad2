# SPDX-License-Identifier: MIT
# Makes the targets GTest::gtest, GTest::gtest_main, GTest::gmock and
# GTest::gmock_main available to the tests.
#
# Natively they come from Debian's installed libraries. A cross build needs
# them for the target instead: Debian's multiarch libgtest-dev:armhf would
# have to be installed beside the build machine's own copy, which needs a
# foreign architecture added to apt, so the build compiles Debian's
# googletest sources with the target's compiler.

if(BOARDKIT_GTEST_SOURCE)
  set(INSTALL_GTEST OFF CACHE BOOL "GoogleTest is part of the build, never of the install")
  # SYSTEM: the warnings of this project's targets must not flag GoogleTest's headers.
  add_subdirectory(${BOARDKIT_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # On 32-bit ARM, GCC notes every place where parameter passing changed in
  # GCC 7.1; nothing here links with code from such an old compiler.
  foreach(library gtest gmock)
    target_compile_options(${library} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-psabi>)
  endforeach()
else()
  find_package(GTest REQUIRED)
endif()
