# SPDX-License-Identifier: MIT
# Per-target build settings shared by every target of this project.
# Applied through a function rather than global flags, so that nothing
# leaks into a host project that adds this tree as a subdirectory.

function(boardkit_target_options target)
  target_compile_features(${target} PRIVATE cxx_std_17)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic
    $<$<BOOL:${BOARDKIT_WERROR}>:-Werror>)
  # On 32-bit ARM, GCC notes every place where the passing of a parameter
  # changed in GCC 7.1: nothing here links with code from so old a compiler,
  # and the notes would hide the warnings.
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "arm")
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-psabi>)
  endif()
  if(BOARDKIT_SANITIZE)
    target_compile_options(${target} PRIVATE
      -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()
