// SPDX-License-Identifier: MIT
#include "child_checks.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

std::string ending(const ChildOutcome &outcome) {
  const int status = outcome.wait_status;
  if (WIFEXITED(status)) return "status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "wait status " + std::to_string(status);
}

void absorb(Report &report, const std::string &name, const ChildOutcome &outcome) {
  std::fputs(outcome.output.c_str(), stdout);
  report.check(name, ending(outcome) == "status 0", ending(outcome));
}

void ChildChecks::check(const std::string &name, bool passed, const std::string &detail) {
  report_.check(name, passed, detail);
  failed_ = failed_ || !passed;
}

void ChildChecks::expect_text(const std::string &name, const std::string &actual,
                              const std::string &expected) {
  report_.expect_text(name, actual, expected);
  failed_ = failed_ || actual != expected;
}

void ChildChecks::end() const {
  std::fflush(stdout);
  std::exit(failed_ ? 1 : 0);
}
