// SPDX-License-Identifier: MIT
// panic, one of the file utilities (file_util.h).
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "file_util.h"
#include "file_util_detail.h"

using file_util_detail::HeapText;

extern "C" void panic(const char *format, ...) {
  char *formatted = nullptr;
  va_list values;
  va_start(values, format);
  const int length = vasprintf(&formatted, format, values);
  va_end(values);
  HeapText message(length < 0 ? nullptr : formatted);
  // Without memory for the message the format itself still says what failed.
  const char *text = message ? message.get() : format;
  const std::size_t text_length = std::strlen(text);
  std::fputs(text, stderr);
  if (text_length == 0 || text[text_length - 1] != '\n') std::fputc('\n', stderr);
  std::exit(1);
}
