// SPDX-License-Identifier: MIT
// Checks made in a forked child (another user, or a process the object may
// end) and joined to the guest's verdict.
#pragma once

#include <string>

#include "capture.h"
#include "report.h"

// The exit status of a child that exited, or a text that says it did not.
std::string ending(const ChildOutcome &outcome);

// Prints the child's own lines and checks that it ended with status 0.
void absorb(Report &report, const std::string &name, const ChildOutcome &outcome);

// The child's checks, printed as they are made.
class ChildChecks {
 public:
  void check(const std::string &name, bool passed, const std::string &detail = "");
  void expect_text(const std::string &name, const std::string &actual, const std::string &expected);
  // Ends the child: status 1 unless every check passed.
  [[noreturn]] void end() const;

 private:
  Report report_;
  bool failed_ = false;
};
