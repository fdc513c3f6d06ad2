// SPDX-License-Identifier: MIT
// write_file, one of the file utilities (file_util.h).
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

#include "file_util.h"
#include "file_util_detail.h"

using file_util_detail::close_keeping_errno;
using file_util_detail::HeapText;

namespace {

int write_text(const char *path, const char *text, std::size_t length) {
  const int fd = open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return -1;
  // sysfs takes a value from one write, so the text goes out in a single call.
  const ssize_t written = write(fd, text, length);
  if (written < 0) {
    close_keeping_errno(fd);
    return -1;
  }
  if (static_cast<std::size_t>(written) != length) {
    close(fd);
    errno = EIO;
    return -1;
  }
  if (close(fd) != 0) return -1;
  return static_cast<int>(written);
}

}  // namespace

extern "C" int write_file(const char *path, const char *format, ...) {
  if (path == nullptr || format == nullptr) {
    errno = EINVAL;
    return -1;
  }
  char *formatted = nullptr;
  va_list values;
  va_start(values, format);
  const int length = vasprintf(&formatted, format, values);
  va_end(values);
  if (length < 0) {
    errno = ENOMEM;
    return -1;
  }
  HeapText text(formatted);
  return write_text(path, text.get(), static_cast<std::size_t>(length));
}
