// SPDX-License-Identifier: MIT
#include "messages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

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

std::string extra_argument(const std::string &word, const std::string &takes) {
  return "'" + word + "' is an extra argument: " + takes;
}

int with_output_written(int status) {
  errno = 0;
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return status;
  const int error = errno != 0 ? errno : EIO;
  std::fprintf(stderr, "dutyport: cannot write to standard output: %s\n", std::strerror(error));
  return kFailed;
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
