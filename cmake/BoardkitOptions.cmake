# SPDX-License-Identifier: MIT
# Every BOARDKIT_* option of the tree, so that one file says what a build
# can be asked for. CMakePresets.json combines them into the configurations
# the scripts build; boardkit_options_summary() prints what one was given.

option(BOARDKIT_WERROR "Treat compiler warnings as errors" OFF)
option(BOARDKIT_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
# A host project that adds this tree with add_subdirectory builds no tests of ours.
option(BOARDKIT_TESTS "Build the test suite" ${PROJECT_IS_TOP_LEVEL})
option(BOARDKIT_KERNEL_TESTS "Build the PWM tests that boot a kernel under QEMU" OFF)
option(BOARDKIT_FUZZ "Build the libFuzzer targets (Clang, with BOARDKIT_SANITIZE)" OFF)
option(BOARDKIT_BENCH "Build the benchmarks" OFF)
option(BOARDKIT_DEB "Install into the Debian packages' layout and set up CPack to build them" OFF)
# For boards whose C library differs from the one the build links against.
option(BOARDKIT_STATIC_TINTPAGE "Link tintpage as a static executable" OFF)
# A cross build needs GoogleTest compiled for the target (cmake/BoardkitGTest.cmake).
option(BOARDKIT_GTEST_SOURCE
  "Build GoogleTest from Debian's sources (the googletest package) instead of using the installed libraries"
  ${CMAKE_CROSSCOMPILING})
set(BOARDKIT_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for BOARDKIT_GTEST_SOURCE")
# The Python module (python/) needs Python's headers and pybind11: on where
# both are found (python3-dev and pybind11-dev, or for a cross build the
# target's, cmake/BoardkitPython.cmake), so that a machine without them
# still builds the rest.
include(${CMAKE_CURRENT_LIST_DIR}/BoardkitPython.cmake)
boardkit_python_probe(boardkit_python_found)
option(BOARDKIT_PYTHON "Build the Python module dutyport (pybind11)" ${boardkit_python_found})
if(BOARDKIT_PYTHON AND NOT boardkit_python_found)
  message(FATAL_ERROR "BOARDKIT_PYTHON: no Python headers or pybind11 found (packages python3-dev "
    "and pybind11-dev; a cross build: BOARDKIT_PYTHON_TARGET_ROOT)")
endif()

set(boardkit_options WERROR SANITIZE TESTS KERNEL_TESTS FUZZ BENCH DEB STATIC_TINTPAGE GTEST_SOURCE
  PYTHON)

# Printed at the end of configuring, so that a build log says which
# configuration it is.
function(boardkit_options_summary)
  set(enabled "")
  set(disabled "")
  foreach(name IN LISTS boardkit_options)
    if(BOARDKIT_${name})
      list(APPEND enabled ${name})
    else()
      list(APPEND disabled ${name})
    endif()
  endforeach()
  list(JOIN enabled " " enabled)
  list(JOIN disabled " " disabled)
  if(CMAKE_CROSSCOMPILING)
    set(target "${CMAKE_SYSTEM_PROCESSOR} (cross)")
  else()
    set(target "${CMAKE_SYSTEM_PROCESSOR}")
  endif()
  message(STATUS "boardkit ${PROJECT_VERSION}: ${CMAKE_BUILD_TYPE} build for ${target}, ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}")
  message(STATUS "  BOARDKIT_* on:  ${enabled}")
  message(STATUS "  BOARDKIT_* off: ${disabled}")
  if(BOARDKIT_PYTHON)
    message(STATUS "  Python module for Python ${BOARDKIT_PYTHON_VERSION} (${BOARDKIT_PYTHON_SUFFIX})")
  endif()
  if(CMAKE_CXX_CLANG_TIDY)
    message(STATUS "  clang-tidy: ${CMAKE_CXX_CLANG_TIDY}")
  endif()
endfunction()
