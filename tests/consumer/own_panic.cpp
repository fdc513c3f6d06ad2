// SPDX-License-Identifier: MIT
// A host with a panic of its own, using the library's read_file and
// write_file: it must link, and the library's fatal errors must reach this
// panic. Builds a Dutyport for chip 255, channel 0, which no machine here
// has, so the module ends the process through panic.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include <dutyport/Dutyport.h>
#include <dutyport/file_util.h>

extern "C" void panic(const char *format, ...) {
  std::fputs("host panic: ", stdout);
  va_list values;
  va_start(values, format);
  std::vprintf(format, values);
  va_end(values);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  std::exit(3);
}

int main() {
  Dutyport port(255, 0);
  std::puts("the module did not panic");
  return 0;
}
