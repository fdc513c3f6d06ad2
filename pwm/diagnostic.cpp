// SPDX-License-Identifier: MIT
#include "diagnostic.h"

#include <cstdarg>
#include <cstdio>

namespace dutyport_internal {

// Under the stream's lock, so that lines from two threads never mix, as
// they did not when each was one printf.
void say(const char *format, ...) {
  flockfile(stdout);
  std::fputs("LinuxDutyport: ", stdout);
  va_list values;
  va_start(values, format);
  std::vprintf(format, values);
  va_end(values);
  std::fputc('\n', stdout);
  funlockfile(stdout);
}

}  // namespace dutyport_internal
