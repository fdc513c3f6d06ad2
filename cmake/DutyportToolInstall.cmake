# SPDX-License-Identifier: MIT
# Install rules of the dutyport shell command: the program, its manual page
# and its bash completion, the install component runtime (the Debian
# package dutyport with BOARDKIT_DEB). Included from BoardkitInstall.cmake,
# which has set up the install folders.
install(TARGETS dutyport_command RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)

set(dutyport_tool_man ${PROJECT_BINARY_DIR}/tools/dutyport.1)
configure_file(${PROJECT_SOURCE_DIR}/tools/dutyport.1 ${dutyport_tool_man} @ONLY)
if(BOARDKIT_DEB)
  # Debian wants manual pages compressed, without a name or time in the header.
  execute_process(COMMAND gzip -9nc ${dutyport_tool_man}
    OUTPUT_FILE ${dutyport_tool_man}.gz COMMAND_ERROR_IS_FATAL ANY)
  set(dutyport_tool_man ${dutyport_tool_man}.gz)
endif()
install(FILES ${dutyport_tool_man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)

# Where bash-completion looks up a command's completion by its name.
install(FILES ${PROJECT_SOURCE_DIR}/tools/dutyport.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME dutyport
  COMPONENT runtime)
