// SPDX-License-Identifier: MIT
// One line per check on standard output, then a verdict line that the host
// script looks for on the guest's console.
#pragma once

#include <string>

class Report {
 public:
  void check(const std::string &name, bool passed, const std::string &detail = "");
  void expect_text(const std::string &name, const std::string &actual, const std::string &expected);
  void expect_number(const std::string &name, unsigned long actual, unsigned long expected);

  // Prints the verdict line and gives the process's exit status.
  int finish() const;

 private:
  int checks_ = 0;
  int failures_ = 0;
};
