// SPDX-License-Identifier: MIT
#include "messages.h"

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace dutyport_tool {

namespace {

ReasonKept *keeper = nullptr;

}  // namespace

ReasonKept::ReasonKept() : outer_(keeper) { keeper = this; }

ReasonKept::~ReasonKept() { keeper = outer_; }

// Standard output is flushed first, so that what went there before (the
// library's lines, where they go to standard error) comes first.
int failed(const std::string &message) {
  if (keeper != nullptr) {
    keeper->keep(message);
    return kFailed;
  }
  std::fflush(stdout);
  std::fprintf(stderr, "dutyport: %s\n", message.c_str());
  return kFailed;
}

int usage_error(const std::string &message, const std::string &usage_line) {
  if (keeper != nullptr) {
    keeper->keep(message);
    return kUsage;
  }
  std::fflush(stdout);
  std::fprintf(stderr, "dutyport: %s\n%s\nTry 'dutyport --help'.\n", message.c_str(),
               usage_line.c_str());
  return kUsage;
}

void note(const std::string &message) {
  if (keeper != nullptr) return;
  std::fflush(stdout);
  std::fprintf(stderr, "dutyport: %s\n", message.c_str());
}

std::string permission_advice() {
  return "run it as root, or as a member of group pwm, to which "
         "/lib/udev/rules.d/60-dutyport.rules (package dutyport) gives the PWM class "
         "(log in again after joining the group)";
}

LibraryLinesOnStderr::LibraryLinesOnStderr() {
  std::fflush(stdout);
  saved_stdout_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  if (saved_stdout_ >= 0 && dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    close(saved_stdout_);
    saved_stdout_ = -1;
  }
}

LibraryLinesOnStderr::~LibraryLinesOnStderr() {
  if (saved_stdout_ < 0) return;
  std::fflush(stdout);
  (void)dup2(saved_stdout_, STDOUT_FILENO);
  close(saved_stdout_);
}

}  // namespace dutyport_tool
