# SPDX-License-Identifier: MIT
# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE): the Depends field
# of tintpage, of dutyport and of python3-dutyport, from the shared libraries
# their binaries need, by dpkg-shlibdeps.
# BoardkitDeb.cmake generates the file that sets boardkit_deb_tintpage and
# boardkit_deb_dutyport_command (the binaries in the build tree) and
# includes this one.
#
# A cross build links the target's libraries from Debian's -cross packages
# (libc6-armhf-cross and the like). Their shlibs and symbols files name the
# dependency after the cross package (libgcc-s1-armhf-cross) or qualify it
# with the architecture (libc6:armhf); on the board the same libraries come
# from the target's own packages, so those names are turned back into them.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

# boardkit_deb_depends(BINARY VARIABLE): the Depends of BINARY into VARIABLE.
function(boardkit_deb_depends binary variable)
  set(work ${CPACK_BOARDKIT_WORK_DIR}/shlibdeps)
  file(REMOVE_RECURSE ${work})
  # dpkg-shlibdeps insists on running in a source tree.
  file(WRITE ${work}/debian/control "")

  set(search)
  foreach(dir IN LISTS CPACK_BOARDKIT_LIBRARY_DIRS)
    list(APPEND search -l${dir})
  endforeach()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}
      dpkg-shlibdeps -O ${search} ${binary}
    WORKING_DIRECTORY ${work}
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT output MATCHES "shlibs:Depends=([^\n]*)")
    message(FATAL_ERROR "dpkg-shlibdeps on ${binary} failed:\n${errors}")
  endif()
  set(depends "${CMAKE_MATCH_1}")

  set(arch ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
  string(REGEX REPLACE "([a-z0-9.+-]+)-${arch}-cross" "\\1" depends "${depends}")
  string(REPLACE ":${arch}" "" depends "${depends}")
  boardkit_deb_version_libstdcxx("${depends}" depends)
  set(${variable} "${depends}" PARENT_SCOPE)
endfunction()

# boardkit_deb_version_libstdcxx(DEPENDS VARIABLE): DEPENDS with a bare
# libstdc++6 given a version, into VARIABLE. The -cross copy of libstdc++
# has a shlibs file without a version and no symbols file, so a cross
# build's dependency came out unversioned; it becomes the upstream version
# of the library the program was linked against, which the board's own
# libstdc++6 of that release or later meets.
function(boardkit_deb_version_libstdcxx depends variable)
  if(NOT depends MATCHES "(^|, )libstdc\\+\\+6(,|$)")
    set(${variable} "${depends}" PARENT_SCOPE)
    return()
  endif()
  set(cross libstdc++6-${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}-cross)
  execute_process(COMMAND dpkg-query -W -f=\${Version} ${cross}
    OUTPUT_VARIABLE version RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT version MATCHES "^([0-9]+:)?([0-9][0-9.]*)")
    message(FATAL_ERROR "no version of ${cross}, whose libstdc++ the build linked against")
  endif()
  string(REGEX REPLACE "(^|, )libstdc\\+\\+6(,|$)" "\\1libstdc++6 (>= ${CMAKE_MATCH_2})\\2"
    depends "${depends}")
  set(${variable} "${depends}" PARENT_SCOPE)
endfunction()

boardkit_deb_depends(${boardkit_deb_tintpage} CPACK_DEBIAN_TINTPAGE_PACKAGE_DEPENDS)
message(STATUS "tintpage ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}: "
  "Depends: ${CPACK_DEBIAN_TINTPAGE_PACKAGE_DEPENDS}")
# Joined to what the package's other parts need (adduser, for the group).
boardkit_deb_depends(${boardkit_deb_dutyport_command} boardkit_deb_command_depends)
if(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS
    "${boardkit_deb_command_depends}, ${CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS}")
else()
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "${boardkit_deb_command_depends}")
endif()
message(STATUS "dutyport ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}: "
  "Depends: ${CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS}")
# The Python module: its libraries, then the interpreter and dutyport.
if(boardkit_deb_python_module)
  boardkit_deb_depends(${boardkit_deb_python_module} boardkit_deb_python_depends)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "${boardkit_deb_python_depends}, ${CPACK_BOARDKIT_PYTHON_DEPENDS}")
  message(STATUS "python3-dutyport ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}: "
    "Depends: ${CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS}")
endif()
