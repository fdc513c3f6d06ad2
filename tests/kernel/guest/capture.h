// SPDX-License-Identifier: MIT
// Runs code while collecting what it prints, to compare the module's
// diagnostic lines with the expected text.
#pragma once

#include <functional>
#include <string>

// What the action printed on standard output.
std::string capture_stdout(const std::function<void()> &action);

struct ChildOutcome {
  int wait_status;     // as waitpid gives it
  std::string output;  // standard output and standard error together
};

// Runs the action in a forked child, which exits with status 0 if the action
// returns, so that an action that ends the process can be watched.
ChildOutcome run_in_child(const std::function<void()> &action);
