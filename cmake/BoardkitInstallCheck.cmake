# SPDX-License-Identifier: MIT
# The install and its first consumer as a CTest fixture pair, labelled
# install (the install test preset): install.tree installs this build into
# prefix/ of the build folder, afresh; install.find_package builds the host
# program of examples/ out of tree against it through find_package, then
# runs it (scripts/lib/example_checks.sh). scripts/suites/50-install.sh builds its
# other hosts against the same prefix.
set(BOARDKIT_INSTALL_CHECK_PREFIX ${CMAKE_BINARY_DIR}/prefix)

add_test(NAME install.tree
  COMMAND sh -c "rm -rf \"$1\" && \"$2\" --install \"$3\" --prefix \"$1\" >/dev/null" install
    ${BOARDKIT_INSTALL_CHECK_PREFIX} ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR})
set_tests_properties(install.tree PROPERTIES LABELS install FIXTURES_SETUP installed_tree)

set(consumer ${CMAKE_BINARY_DIR}/install-find_package)
add_test(NAME install.find_package
  COMMAND ${CMAKE_CTEST_COMMAND}
    --build-and-test ${PROJECT_SOURCE_DIR}/examples ${consumer}
    --build-generator ${CMAKE_GENERATOR}
    --build-options -DCMAKE_PREFIX_PATH=${BOARDKIT_INSTALL_CHECK_PREFIX}
    --test-command bash -c "source \"$1\" && expect_probe \"$2\"" probe
      ${PROJECT_SOURCE_DIR}/scripts/lib/example_checks.sh ${consumer}/servo)
set_tests_properties(install.find_package PROPERTIES LABELS install FIXTURES_REQUIRED installed_tree)
