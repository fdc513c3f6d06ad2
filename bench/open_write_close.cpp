// SPDX-License-Identifier: MIT
#include "open_write_close.h"

#include <charconv>
#include <cstddef>

#include <fcntl.h>
#include <unistd.h>

bool write_duty_by_path(const char *duty_path, uint32_t duty_ns) {
  char digits[16];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, duty_ns);
  const auto length = static_cast<std::size_t>(end.ptr - digits);
  const int fd = open(duty_path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = write(fd, digits, length) == static_cast<ssize_t>(length);
  return close(fd) == 0 && written;
}
