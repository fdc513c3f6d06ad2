# SPDX-License-Identifier: MIT
# The runtime package `dutyport`'s part for running without root: the udev
# rule that hands the PWM channels to the system group pwm, and the
# maintainer scripts that make the group and have udevd read the rule.
# Included by BoardkitDeb.cmake before the packages are listed; the
# package's own name and text are set here only when no other part of the
# package has set them.
install(FILES ${PROJECT_SOURCE_DIR}/udev/60-dutyport.rules DESTINATION /lib/udev/rules.d
  COMPONENT runtime)
if(NOT "runtime" IN_LIST boardkit_deb_components)
  list(APPEND boardkit_deb_components runtime)
  list(APPEND boardkit_deb_packages dutyport)
endif()
if(NOT DEFINED CPACK_DEBIAN_RUNTIME_PACKAGE_NAME)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME dutyport)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION misc)
  set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "PWM outputs for programs that run without root
The Dutyport library drives PWM outputs through the kernel's PWM class in
sysfs. This package lets a program do so as a service user rather than as
root: it makes the system group pwm, and its udev rule gives that group
write access to each PWM chip's export and unexport, to the period,
duty_cycle, enable and polarity of each channel once it is exported, and
to the chip's character device /dev/pwmchipN where the kernel gives one.

A program's own package depends on this one; its service user is then
added to the group pwm.")
endif()
# Named apart from the package's other dependencies, so that those can be
# joined to it.
set(boardkit_deb_runtime_udev_depends "adduser")
if(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS)
  string(APPEND CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS ", ${boardkit_deb_runtime_udev_depends}")
else()
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS ${boardkit_deb_runtime_udev_depends})
endif()
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${boardkit_deb_dir}/runtime/postinst
  ${boardkit_deb_dir}/runtime/postrm)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
