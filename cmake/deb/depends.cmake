# SPDX-License-Identifier: MIT
# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE): the Depends field
# of tintpage, from the shared libraries its binary needs, by dpkg-shlibdeps.
# BoardkitDeb.cmake generates the file that sets boardkit_deb_tintpage (the
# binary in the build tree) and includes this one.
#
# A cross build links the target's libraries from Debian's -cross packages
# (libc6-armhf-cross and the like). Their shlibs and symbols files name the
# dependency after the cross package (libgcc-s1-armhf-cross) or qualify it
# with the architecture (libc6:armhf); on the board the same libraries come
# from the target's own packages, so those names are turned back into them.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(boardkit_deb_work ${CPACK_BOARDKIT_WORK_DIR}/shlibdeps)
file(REMOVE_RECURSE ${boardkit_deb_work})
# dpkg-shlibdeps insists on running in a source tree.
file(WRITE ${boardkit_deb_work}/debian/control "")

set(boardkit_deb_search)
foreach(dir IN LISTS CPACK_BOARDKIT_LIBRARY_DIRS)
  list(APPEND boardkit_deb_search -l${dir})
endforeach()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}
    dpkg-shlibdeps -O ${boardkit_deb_search} ${boardkit_deb_tintpage}
  WORKING_DIRECTORY ${boardkit_deb_work}
  OUTPUT_VARIABLE boardkit_deb_output
  ERROR_VARIABLE boardkit_deb_errors
  RESULT_VARIABLE boardkit_deb_status)
if(NOT boardkit_deb_status EQUAL 0 OR NOT boardkit_deb_output MATCHES "shlibs:Depends=([^\n]*)")
  message(FATAL_ERROR "dpkg-shlibdeps on ${boardkit_deb_tintpage} failed:\n${boardkit_deb_errors}")
endif()
set(boardkit_deb_depends "${CMAKE_MATCH_1}")

set(boardkit_deb_arch ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
string(REGEX REPLACE "([a-z0-9.+-]+)-${boardkit_deb_arch}-cross" "\\1"
  boardkit_deb_depends "${boardkit_deb_depends}")
string(REPLACE ":${boardkit_deb_arch}" "" boardkit_deb_depends "${boardkit_deb_depends}")
set(CPACK_DEBIAN_TINTPAGE_PACKAGE_DEPENDS "${boardkit_deb_depends}")
message(STATUS "tintpage ${boardkit_deb_arch}: Depends: ${boardkit_deb_depends}")
