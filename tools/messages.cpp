// SPDX-License-Identifier: MIT
#include "messages.h"

#include <cstdio>

#include "Dutyport.h"

namespace dutyport_tool {

namespace {

ReasonKept *keeper = nullptr;

void line_on_stderr(void * /*context*/, const char *line) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", line);
}

}  // namespace

ReasonKept::ReasonKept() : outer_(keeper) { keeper = this; }

ReasonKept::~ReasonKept() { keeper = outer_; }

// Standard output is flushed first, so that what went there before comes
// first.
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

void send_library_lines_to_stderr() { Dutyport_Base::set_line_sink(line_on_stderr, nullptr); }

std::string ns(uint32_t value) { return std::to_string(value) + " ns"; }

const char *polarity_word(bool inversed) { return inversed ? "inversed" : "normal"; }

}  // namespace dutyport_tool
