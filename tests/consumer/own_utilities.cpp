// SPDX-License-Identifier: MIT
// A host that supplies all three file utilities itself: the module must call
// these, never the library's. They print what they are asked and answer
// from fixed values. The duty-cycle attribute, which the module opens on its
// own, is a file in the folder given as the only argument.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dutyport/Dutyport.h>
#include <dutyport/file_util.h>

extern "C" int write_file(const char *path, const char *format, ...) {
  std::printf("host write_file %s ", path);
  va_list values;
  va_start(values, format);
  const int written = std::vprintf(format, values);
  va_end(values);
  std::putchar('\n');
  return written;
}

// Every number reads as 20000000 here, every word (the polarity) as "normal".
extern "C" int read_file(const char *path, const char *format, ...) {
  std::printf("host read_file %s %s\n", path, format);
  va_list destinations;
  va_start(destinations, format);
  if (std::strcmp(format, "%u") == 0) {
    *va_arg(destinations, unsigned *) = 20000000;
  } else {
    std::strcpy(va_arg(destinations, char *), "normal");
  }
  va_end(destinations);
  return 1;
}

extern "C" void panic(const char *format, ...) {
  std::fputs("host panic: ", stdout);
  va_list values;
  va_start(values, format);
  std::vprintf(format, values);
  va_end(values);
  std::fputc('\n', stdout);
  std::exit(3);
}

namespace {

char *owned(const std::string &text) { return strdup(text.c_str()); }

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fputs("usage: own_utilities FOLDER\n", stderr);
    return 2;
  }
  const std::string folder = argv[1];
  Dutyport_Base port(owned(folder + "/export"), owned(folder + "/polarity"),
                     owned(folder + "/enable"), owned(folder + "/duty_cycle"),
                     owned(folder + "/period"), 1);
  port.set_freq(50);
  std::printf("freq %u\n", static_cast<unsigned>(port.get_freq()));
  std::printf("enabled %d\n", port.is_enabled() ? 1 : 0);
  std::printf("polarity %s\n",
              port.get_polarity() == Dutyport_Base::NORMAL ? "normal" : "inversed");
  return 0;
}
