# SPDX-License-Identifier: MIT
# The headers a host includes, under the folder name it spells
# (<dutyport/Dutyport.h>), as the installed package has them: in the build
# tree through links in include/dutyport/ of the build folder, the include
# path of both targets being the folder above. No bare name of ours
# (file_util.h) can then clash with one of the host's. Included by the top
# level, as a project of its own and as a host's subproject alike.
set(dutyport_headers ${PROJECT_SOURCE_DIR}/pwm/Dutyport.h ${PROJECT_SOURCE_DIR}/pwm/Dutyport_Waveform.h
  ${PROJECT_SOURCE_DIR}/pwm/Dutyport_Error.h ${PROJECT_SOURCE_DIR}/pwm/Dutyport_Class.h
  ${PROJECT_SOURCE_DIR}/pwm/Dutyport_Set.h ${PROJECT_SOURCE_DIR}/util/file_util.h)

file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/include/dutyport)
foreach(header ${dutyport_headers})
  get_filename_component(header_name ${header} NAME)
  file(CREATE_LINK ${header} ${PROJECT_BINARY_DIR}/include/dutyport/${header_name} SYMBOLIC)
endforeach()
target_include_directories(dutyport PUBLIC $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>)
target_include_directories(file_util PUBLIC $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>)
