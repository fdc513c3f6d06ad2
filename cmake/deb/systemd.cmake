# SPDX-License-Identifier: MIT
# The runtime package `dutyport`'s part for settings at boot: the unit that
# 60-dutyport.rules starts when a chip comes, and /etc/dutyport.conf, which
# holds only comments (a conffile: dpkg keeps what the administrator wrote).
# Included by BoardkitDeb.cmake after udev.cmake, which names the package.
# Bookworm's systemd and lintian look for units in /lib, as for the rule.
install(FILES ${PROJECT_SOURCE_DIR}/systemd/dutyport-apply@.service
  DESTINATION /lib/systemd/system COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/tools/dutyport.conf DESTINATION /etc COMPONENT runtime)
list(APPEND CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${boardkit_deb_dir}/runtime/conffiles)
