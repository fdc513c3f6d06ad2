// SPDX-License-Identifier: MIT
#include "report.h"

#include <cstdio>

void Report::check(const std::string &name, bool passed, const std::string &detail) {
  ++checks_;
  if (passed) {
    std::printf("ok   %s\n", name.c_str());
  } else {
    ++failures_;
    std::printf("FAIL %s%s%s\n", name.c_str(), detail.empty() ? "" : ": ", detail.c_str());
  }
  std::fflush(stdout);
}

void Report::expect_text(const std::string &name, const std::string &actual,
                         const std::string &expected) {
  check(name, actual == expected, "got \"" + actual + "\", want \"" + expected + "\"");
}

void Report::expect_number(const std::string &name, unsigned long actual, unsigned long expected) {
  check(name, actual == expected,
        "got " + std::to_string(actual) + ", want " + std::to_string(expected));
}

int Report::finish() const {
  if (failures_ == 0) {
    std::printf("PWM-KERNEL-VERDICT: PASS %d checks\n", checks_);
  } else {
    std::printf("PWM-KERNEL-VERDICT: FAIL %d of %d checks\n", failures_, checks_);
  }
  std::fflush(stdout);
  return failures_ == 0 ? 0 : 1;
}
