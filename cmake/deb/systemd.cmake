# SPDX-License-Identifier: MIT
# The runtime package `dutyport`'s part for settings at boot: the unit that
# 60-dutyport.rules starts when a chip comes, and /etc/dutyport.conf, which
# holds only comments (a conffile: dpkg keeps what the administrator wrote).
# Included by BoardkitDeb.cmake after udev.cmake, which names the package.
# Bookworm's systemd and lintian look for units in /lib, as for the rule.
install(FILES ${PROJECT_SOURCE_DIR}/systemd/dutyport-apply@.service
  DESTINATION /lib/systemd/system COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/tools/dutyport.conf DESTINATION /etc COMPONENT runtime)
# dpkg's list of conffiles holds paths only, so it is written here rather
# than kept as a source file, which would need a licence line.
file(WRITE ${boardkit_deb_build_dir}/runtime/conffiles "/etc/dutyport.conf\n")
list(APPEND CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${boardkit_deb_build_dir}/runtime/conffiles)
