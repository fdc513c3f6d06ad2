# SPDX-License-Identifier: MIT
# Where the Python module's build finds Python's headers and pybind11, for
# the build machine or, in a cross build, for the target.
#
# Natively the interpreter is Debian's /usr/bin/python3 unless
# Python3_EXECUTABLE says otherwise: a PATH that finds another python first
# (pyenv, a virtual environment's) would give a module for an interpreter
# the packages do not ship. A cross build cannot ask the target's
# interpreter, so it reads a folder holding the target's libpython3.X-dev
# and pybind11-dev, unpacked (scripts/package fetches them through the
# private archive): BOARDKIT_PYTHON_TARGET_ROOT.
#
# boardkit_python_probe(FOUND) sets FOUND, and when it is true:
#   BOARDKIT_PYTHON_VERSION   3.11, the interpreter the module is for
#   BOARDKIT_PYTHON_SUFFIX    .cpython-311-x86_64-linux-gnu.so
#   target boardkit_python_headers: Python's and pybind11's include folders

set(BOARDKIT_PYTHON_TARGET_ROOT "" CACHE PATH
  "Cross builds: the target's libpython3.X-dev and pybind11-dev unpacked here")
if(NOT CMAKE_CROSSCOMPILING AND NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The interpreter the Python module is for")
endif()

function(_boardkit_python_native found)
  find_package(Python3 3.9 QUIET COMPONENTS Interpreter Development.Module)
  # No Python search of pybind11's own: the one above is the module's.
  set(PYBIND11_NOPYTHON ON)
  find_package(pybind11 2.10 CONFIG QUIET)
  if(NOT Python3_FOUND OR NOT pybind11_FOUND OR NOT Python3_SOABI)
    set(${found} FALSE PARENT_SCOPE)
    return()
  endif()
  add_library(boardkit_python_headers INTERFACE)
  target_link_libraries(boardkit_python_headers INTERFACE Python3::Module pybind11::headers)
  set(BOARDKIT_PYTHON_VERSION "${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}" PARENT_SCOPE)
  set(BOARDKIT_PYTHON_SUFFIX ".${Python3_SOABI}.so" PARENT_SCOPE)
  set(${found} TRUE PARENT_SCOPE)
endfunction()

# Debian's headers: usr/include/python3.X, whose pyconfig.h includes the
# architecture's own from usr/include/<triplet>/python3.X, and pybind11's
# in usr/include/pybind11. The folder holds nothing else, so its
# usr/include may be searched without the build machine's C library's
# headers coming along.
function(_boardkit_python_cross found)
  set(${found} FALSE PARENT_SCOPE)
  set(root "${BOARDKIT_PYTHON_TARGET_ROOT}")
  if(root STREQUAL "" OR NOT CMAKE_LIBRARY_ARCHITECTURE)
    return()
  endif()
  file(GLOB configs LIST_DIRECTORIES false
    "${root}/usr/include/${CMAKE_LIBRARY_ARCHITECTURE}/python3.*/pyconfig.h")
  if(NOT configs OR NOT EXISTS "${root}/usr/include/pybind11/pybind11.h")
    return()
  endif()
  list(GET configs 0 config)
  get_filename_component(config_dir "${config}" DIRECTORY)
  get_filename_component(python_name "${config_dir}" NAME)
  string(REGEX REPLACE "^python" "" version "${python_name}")
  if(NOT EXISTS "${root}/usr/include/${python_name}/Python.h")
    return()
  endif()
  string(REPLACE "." "" nodot "${version}")
  add_library(boardkit_python_headers INTERFACE)
  target_include_directories(boardkit_python_headers SYSTEM INTERFACE
    "${root}/usr/include/${python_name}" "${root}/usr/include")
  set(BOARDKIT_PYTHON_VERSION "${version}" PARENT_SCOPE)
  set(BOARDKIT_PYTHON_SUFFIX ".cpython-${nodot}-${CMAKE_LIBRARY_ARCHITECTURE}.so" PARENT_SCOPE)
  set(${found} TRUE PARENT_SCOPE)
endfunction()

macro(boardkit_python_probe found)
  if(TARGET boardkit_python_headers)
    set(${found} TRUE)
  elseif(CMAKE_CROSSCOMPILING)
    _boardkit_python_cross(${found})
  else()
    _boardkit_python_native(${found})
  endif()
endmacro()
