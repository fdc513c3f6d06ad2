# SPDX-License-Identifier: MIT
# Install rules: the CGI program, the Dutyport module with its file
# utilities and headers, and the two ways a host project finds them (a CMake
# package and a pkg-config file).
#
# Each piece is an install component of its own (tintpage, dutyport), one
# Debian package each with BOARDKIT_DEB. The packages install into /usr and
# need two places of their own: the libraries in the multiarch folder
# (lib/<triplet>), so that -dev packages of several architectures can be
# installed side by side, and the program where Debian's web servers map
# /cgi-bin/.
if(BOARDKIT_DEB)
  if(NOT CMAKE_LIBRARY_ARCHITECTURE)
    message(FATAL_ERROR "BOARDKIT_DEB: the compiler names no multiarch library folder")
  endif()
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

if(BOARDKIT_DEB)
  set(tintpage_dir lib/cgi-bin)
else()
  # bin rather than libexec: tintpage is also run by hand (scripts/post posts
  # a body to it), and each web server has its own cgi-bin folder,
  # configured to point at the program or given a link to it.
  set(tintpage_dir ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS tintpage RUNTIME DESTINATION ${tintpage_dir} COMPONENT tintpage)

# The headers go in a folder of their own (DutyportHeaders.cmake), and the
# include path of a host is the folder above it.
set(dutyport_include_dir ${CMAKE_INSTALL_INCLUDEDIR}/dutyport)
set(dutyport_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Dutyport)

install(TARGETS dutyport file_util
  EXPORT DutyportTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dutyport
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${dutyport_headers} DESTINATION ${dutyport_include_dir} COMPONENT dutyport)

install(EXPORT DutyportTargets
  NAMESPACE Dutyport::
  DESTINATION ${dutyport_cmake_dir} COMPONENT dutyport)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/DutyportConfig.cmake.in
  ${PROJECT_BINARY_DIR}/DutyportConfig.cmake
  INSTALL_DESTINATION ${dutyport_cmake_dir})
# Before 1.0 a minor release may change the interface. The version file also
# refuses a package built for another pointer size (an armhf install seen by
# a 64-bit build).
write_basic_package_version_file(${PROJECT_BINARY_DIR}/DutyportConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/DutyportConfig.cmake ${PROJECT_BINARY_DIR}/DutyportConfigVersion.cmake
  DESTINATION ${dutyport_cmake_dir} COMPONENT dutyport)

# The pkg-config file finds the prefix from its own place, so that an
# install with `cmake --install --prefix` elsewhere stays usable.
file(RELATIVE_PATH dutyport_pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" dutyport_pc_to_prefix ${dutyport_pc_to_prefix})
configure_file(${CMAKE_CURRENT_LIST_DIR}/dutyport.pc.in ${PROJECT_BINARY_DIR}/dutyport.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/dutyport.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT dutyport)

# The library's reference, Dutyport(3), also under the name of the other
# class: a link, as Debian prefers to a .so page.
set(dutyport_man ${PROJECT_BINARY_DIR}/pwm/Dutyport.3)
configure_file(${PROJECT_SOURCE_DIR}/pwm/Dutyport.3 ${dutyport_man} @ONLY)
set(dutyport_man_suffix "")
if(BOARDKIT_DEB)
  # Debian wants manual pages compressed, without a name or time in the header.
  execute_process(COMMAND gzip -9nc ${dutyport_man}
    OUTPUT_FILE ${dutyport_man}.gz COMMAND_ERROR_IS_FATAL ANY)
  set(dutyport_man_suffix .gz)
endif()
file(CREATE_LINK Dutyport.3${dutyport_man_suffix}
  ${PROJECT_BINARY_DIR}/pwm/Dutyport_Waveform.3${dutyport_man_suffix} SYMBOLIC)
install(FILES ${dutyport_man}${dutyport_man_suffix}
  ${PROJECT_BINARY_DIR}/pwm/Dutyport_Waveform.3${dutyport_man_suffix}
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT dutyport)

include(${CMAKE_CURRENT_LIST_DIR}/DutyportToolInstall.cmake)
