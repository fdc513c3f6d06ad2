# SPDX-License-Identifier: MIT
# The unit test binaries of both deliverables under valgrind memcheck, as
# CTest tests labelled memcheck (the memcheck test preset): one test per
# binary, following the programs it starts, each process logging to a file
# of its own; then valgrind_report.py judges the logs (leaks, errors, and
# descriptors left open by our code). One run per binary rather than
# `ctest -T memcheck`, which starts valgrind once per test case: that costs
# several times the processor time for the same coverage.
# Each starts with only descriptors 0, 1 and 2 open, so every other
# descriptor in a report was opened by the process itself or handed down by
# our code.

function(boardkit_memcheck_tests)
  if(CMAKE_CROSSCOMPILING)
    return()
  endif()
  set(logs ${CMAKE_BINARY_DIR}/valgrind-logs)
  set(judge ${PROJECT_SOURCE_DIR}/tests/memcheck/valgrind_report.py)
  find_program(BOARDKIT_VALGRIND valgrind)
  find_package(Python3 3.9 COMPONENTS Interpreter)
  if(NOT BOARDKIT_VALGRIND OR NOT Python3_Interpreter_FOUND)
    # Named rather than dropped: a missing tool must not pass for a clean run.
    add_test(NAME memcheck.tools
      COMMAND ${CMAKE_COMMAND} -E echo "the memcheck tests need valgrind and python3 (Debian packages valgrind, python3)")
    set_tests_properties(memcheck.tools PROPERTIES LABELS memcheck FAIL_REGULAR_EXPRESSION "need valgrind")
    return()
  endif()

  add_test(NAME memcheck.clear_logs COMMAND sh -c "rm -rf '${logs}' && mkdir -p '${logs}'")
  set_tests_properties(memcheck.clear_logs PROPERTIES LABELS memcheck FIXTURES_SETUP memcheck)

  foreach(folder tests/cgi tests/pwm tests/util)
    get_property(targets DIRECTORY ${PROJECT_SOURCE_DIR}/${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(binary IN LISTS targets)
      get_target_property(type ${binary} TYPE)
      if(NOT type STREQUAL "EXECUTABLE" OR NOT binary MATCHES "_test$")
        continue()
      endif()
      add_test(NAME memcheck.${binary}
        COMMAND ${PROJECT_SOURCE_DIR}/tests/memcheck/standard_descriptors_only
          ${BOARDKIT_VALGRIND} --track-fds=yes --leak-check=full
          --errors-for-leak-kinds=definite,indirect,possible --error-exitcode=99
          --suppressions=${PROJECT_SOURCE_DIR}/tests/memcheck/valgrind.supp
          --trace-children=yes --trace-children-skip=*/strace
          --log-file=${logs}/${binary}.%p.log
          $<TARGET_FILE:${binary}> --gtest_brief=1)
      set_tests_properties(memcheck.${binary} PROPERTIES
        LABELS memcheck FIXTURES_REQUIRED memcheck TIMEOUT 600)
    endforeach()
  endforeach()

  add_test(NAME memcheck.report COMMAND ${Python3_EXECUTABLE} ${judge} ${logs} ${PROJECT_SOURCE_DIR})
  set_tests_properties(memcheck.report PROPERTIES LABELS memcheck FIXTURES_CLEANUP memcheck)
endfunction()
