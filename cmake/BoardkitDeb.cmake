# SPDX-License-Identifier: MIT
# The Debian packages that scripts/package builds with CPack (BOARDKIT_DEB):
# `tintpage` and `libdutyport-dev`, for the architecture of the compiler,
# native or cross. The install layout they need (/usr/lib/cgi-bin, the
# multiarch library folder) is chosen in BoardkitInstall.cmake.

# A fork that publishes its own packages sets these two.
set(BOARDKIT_DEB_MAINTAINER "boardkit maintainers <maintainers@boardkit.invalid>"
  CACHE STRING "Maintainer of the Debian packages (control field and changelog)")
set(BOARDKIT_DEB_HOMEPAGE "https://boardkit.invalid/"
  CACHE STRING "Homepage field of the Debian packages")

set(boardkit_deb_dir ${CMAKE_CURRENT_LIST_DIR}/deb)
set(boardkit_deb_build_dir ${PROJECT_BINARY_DIR}/deb)

execute_process(COMMAND dpkg-architecture -t${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
  OUTPUT_VARIABLE boardkit_deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_QUIET RESULT_VARIABLE boardkit_deb_status)
if(NOT boardkit_deb_status EQUAL 0 OR boardkit_deb_arch STREQUAL "")
  message(FATAL_ERROR "BOARDKIT_DEB: no Debian architecture for ${CMAKE_LIBRARY_ARCHITECTURE} "
    "(dpkg-architecture, package dpkg-dev)")
endif()

# The changelog's newest entry names the version it releases; a version
# raised in project() without an entry would ship a changelog that lies.
file(STRINGS ${boardkit_deb_dir}/changelog boardkit_deb_head LIMIT_COUNT 1)
if(NOT boardkit_deb_head MATCHES "^boardkit \\(([^)]+)\\)")
  message(FATAL_ERROR "cmake/deb/changelog does not start with an entry: ${boardkit_deb_head}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "cmake/deb/changelog's newest entry is ${CMAKE_MATCH_1}, "
    "the project is ${PROJECT_VERSION}: add an entry for ${PROJECT_VERSION}")
endif()
configure_file(${boardkit_deb_dir}/changelog ${boardkit_deb_build_dir}/changelog @ONLY)
configure_file(${boardkit_deb_dir}/copyright ${boardkit_deb_build_dir}/copyright @ONLY)
# Without a name or time stamp in the gzip header, so that the file is the
# same in every architecture's package, as Multi-Arch: same requires.
execute_process(COMMAND gzip -9nc ${boardkit_deb_build_dir}/changelog
  OUTPUT_FILE ${boardkit_deb_build_dir}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/www/ DESTINATION ${CMAKE_INSTALL_DATADIR}/tintpage
  COMPONENT tintpage)
set(boardkit_deb_components tintpage dutyport)
set(boardkit_deb_packages tintpage libdutyport-dev)
# --- dutyport, the shell command (component runtime)
list(APPEND boardkit_deb_components runtime)
list(APPEND boardkit_deb_packages dutyport)
# --- end of dutyport, the shell command
if(BOARDKIT_PYTHON)
  list(APPEND boardkit_deb_components python)
  list(APPEND boardkit_deb_packages python3-dutyport)
endif()
# The runtime package: the pwm group and its udev rule.
include(${boardkit_deb_dir}/udev.cmake)
# Its settings at boot: the unit and /etc/dutyport.conf.
include(${boardkit_deb_dir}/systemd.cmake)
foreach(component package IN ZIP_LISTS boardkit_deb_components boardkit_deb_packages)
  install(FILES ${boardkit_deb_build_dir}/copyright ${boardkit_deb_build_dir}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${boardkit_deb_components})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${boardkit_deb_arch})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${BOARDKIT_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${BOARDKIT_DEB_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_TINTPAGE_PACKAGE_NAME tintpage)
set(CPACK_DEBIAN_TINTPAGE_PACKAGE_SECTION web)
set(CPACK_DEBIAN_TINTPAGE_PACKAGE_SUGGESTS "lighttpd | apache2 | httpd-cgi")
set(CPACK_DEBIAN_TINTPAGE_DESCRIPTION "CGI program that answers a page in the posted colour
tintpage is a CGI program: the web server starts it once per request with
the posted form body on standard input. It answers an HTML page whose
background is the colour posted in its color field, greeting the visitor
and echoing the body, HTML-escaped. It keeps no state and reads no
configuration.

The program is installed as /usr/lib/cgi-bin/tintpage, which Debian's
apache2 and lighttpd serve as /cgi-bin/tintpage once CGI is enabled; a form
page that posts to it is in /usr/share/tintpage/.")

set(CPACK_DEBIAN_DUTYPORT_PACKAGE_NAME libdutyport-dev)
set(CPACK_DEBIAN_DUTYPORT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DUTYPORT_DESCRIPTION "C++ library driving a PWM output through the kernel's PWM class
Dutyport lets a C++17 program drive PWM outputs through the Linux kernel's
PWM class, by either of its two roads. Through sysfs (/sys/class/pwm), each
Dutyport object exports one channel of a PWM chip and sets and reads its
period or frequency, duty cycle, polarity and enable state. Through a
chip's character device (/dev/pwmchipN, on kernels from 6.13 for drivers
that describe waveforms), each Dutyport_Waveform object holds one channel
and changes period, duty cycle and offset together in one call. Times are
nanoseconds.

This package holds the static libraries libdutyport.a and libfile_util.a
(the file utilities the module links with), their headers in
/usr/include/dutyport, a CMake package (find_package(Dutyport), target
Dutyport::dutyport) and a pkg-config file (dutyport).")

# --- dutyport, the shell command (component runtime)
# The name is the command's: what a board user types, and what they look
# for in apt. It is the project's one package for the board at run time,
# and so also carries the pwm group and its udev rule (cmake/deb/udev.cmake).
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME dutyport)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "PWM outputs from the shell and without root
dutyport drives the PWM outputs of the Linux kernel's PWM class
(/sys/class/pwm) from the shell, through the Dutyport library: it lists
the chips with their device names and channel counts, reads a channel's
period, duty cycle, polarity and state, and sets them in milliseconds,
hertz or percent, in an order that every kernel line takes. Chips are
taken by number or by device name (pwm-gpio, 1f00098000.pwm), which stays
the same across boots and kernels; errors name their cause.

The package also makes the system group pwm, and its udev rule gives that
group write access to each PWM chip's export and unexport and to the
attributes of each exported channel, so that the command and host
programs built with the library run as a member of the group rather than
as root. It holds the command, its manual page, its bash completion and
the rule.
.
Lines written in /etc/dutyport.conf or /etc/dutyport.d/*.conf, each what
follows dutyport set, are applied whenever a chip comes, at boot or when
its driver is loaded later: the rule starts dutyport-apply@pwmchipN.service,
which runs dutyport apply as a user of group pwm.")
# --- end of dutyport, the shell command

# The module is for the one Python version it was built against; it needs
# the dutyport package for the pwm group and its udev rule.
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-dutyport)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
# As dh_python3 writes it: from this version to before the next.
string(REPLACE "." ";" boardkit_deb_python_parts "${BOARDKIT_PYTHON_VERSION}")
list(GET boardkit_deb_python_parts 0 boardkit_deb_python_major)
list(GET boardkit_deb_python_parts 1 boardkit_deb_python_minor)
math(EXPR boardkit_deb_python_next "${boardkit_deb_python_minor} + 1")
set(CPACK_BOARDKIT_PYTHON_DEPENDS "python3 (<< ${boardkit_deb_python_major}.${boardkit_deb_python_next}), \
python3 (>= ${BOARDKIT_PYTHON_VERSION}~), dutyport (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "PWM outputs through the kernel's PWM class, from Python
The Python module dutyport drives PWM outputs of the Linux kernel's PWM
class (/sys/class/pwm) through the Dutyport library: it lists the chips
with their device names and channel counts, finds a chip by its device's
name, and sets and reads a channel's period, duty cycle, frequency,
polarity and state in nanoseconds and hertz, in an order that every
kernel line takes. Where the chip has a character device (/dev/pwmchipN),
WaveformChannel changes a whole waveform in one call.

The module prints nothing: every failure is an exception (OSError with
errno, the path and the reason, ValueError, TypeError or LookupError).
Programs run as a member of the group pwm, which the package dutyport
makes, rather than as root.")
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${boardkit_deb_dir}/python/postinst
  ${boardkit_deb_dir}/python/prerm)
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# A cross build links against the cross toolchain's copies of the target's
# libraries, so dpkg-shlibdeps is told where they are.
set(CPACK_BOARDKIT_LIBRARY_DIRS)
if(CMAKE_CROSSCOMPILING)
  foreach(library libc.so.6 libgcc_s.so.1 libstdc++.so.6)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${library}
      OUTPUT_VARIABLE boardkit_deb_library OUTPUT_STRIP_TRAILING_WHITESPACE
      COMMAND_ERROR_IS_FATAL ANY)
    get_filename_component(boardkit_deb_library_dir ${boardkit_deb_library} DIRECTORY)
    file(REAL_PATH ${boardkit_deb_library_dir} boardkit_deb_library_dir)
    list(APPEND CPACK_BOARDKIT_LIBRARY_DIRS ${boardkit_deb_library_dir})
  endforeach()
  list(REMOVE_DUPLICATES CPACK_BOARDKIT_LIBRARY_DIRS)
endif()
set(CPACK_BOARDKIT_WORK_DIR ${boardkit_deb_build_dir}/work)
set(CPACK_BOARDKIT_MULTIARCH_SAME libdutyport-dev)
if(BOARDKIT_PYTHON)
  set(boardkit_deb_python_module "$<TARGET_FILE:dutyport_python>")
endif()
file(GENERATE OUTPUT ${boardkit_deb_build_dir}/CPackProjectConfig.cmake CONTENT
"set(boardkit_deb_tintpage \"$<TARGET_FILE:tintpage>\")
set(boardkit_deb_dutyport_command \"$<TARGET_FILE:dutyport_command>\")
set(boardkit_deb_python_module \"${boardkit_deb_python_module}\")
include(\"${boardkit_deb_dir}/depends.cmake\")
")
set(CPACK_PROJECT_CONFIG_FILE ${boardkit_deb_build_dir}/CPackProjectConfig.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${boardkit_deb_dir}/multiarch.cmake)

include(CPack)
