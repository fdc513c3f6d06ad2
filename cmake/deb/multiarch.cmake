# SPDX-License-Identifier: MIT
# Run by cpack after it has made the packages (CPACK_POST_BUILD_SCRIPTS).
# CPack writes no Multi-Arch field, so each package named in
# CPACK_BOARDKIT_MULTIARCH_SAME is unpacked, given "Multi-Arch: same" and
# packed again by dpkg-deb, which checks the control file on the way.
foreach(boardkit_deb_file IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(boardkit_deb_name ${boardkit_deb_file} NAME)
  string(REGEX REPLACE "_.*" "" boardkit_deb_name ${boardkit_deb_name})
  if(NOT boardkit_deb_name IN_LIST CPACK_BOARDKIT_MULTIARCH_SAME)
    continue()
  endif()
  set(boardkit_deb_tree ${CPACK_BOARDKIT_WORK_DIR}/multiarch/${boardkit_deb_name})
  file(REMOVE_RECURSE ${boardkit_deb_tree})
  file(MAKE_DIRECTORY ${CPACK_BOARDKIT_WORK_DIR}/multiarch)
  execute_process(COMMAND dpkg-deb -R ${boardkit_deb_file} ${boardkit_deb_tree}
    COMMAND_ERROR_IS_FATAL ANY)
  # CPack ends the control file with an empty line, which would start a
  # second paragraph.
  file(READ ${boardkit_deb_tree}/DEBIAN/control boardkit_deb_control)
  string(STRIP "${boardkit_deb_control}" boardkit_deb_control)
  file(WRITE ${boardkit_deb_tree}/DEBIAN/control "${boardkit_deb_control}\nMulti-Arch: same\n")
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz -b ${boardkit_deb_tree} ${boardkit_deb_file}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${boardkit_deb_tree})
endforeach()
