// SPDX-License-Identifier: MIT
// read_file, one of the file utilities (file_util.h).
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "file_util.h"
#include "file_util_detail.h"

using file_util_detail::close_keeping_errno;

namespace {

// sysfs attributes hold at most one page of text.
constexpr std::size_t kPageSize = 4096;

// Counts the conversions of a scanf format that store a value and that scanf
// counts in its result: not %%, not those suppressed with *, and not %n.
int count_stored_conversions(const char *format) {
  int stored = 0;
  for (const char *p = std::strchr(format, '%'); p != nullptr; p = std::strchr(p, '%')) {
    ++p;
    if (*p == '%') {
      ++p;
      continue;
    }
    const bool suppressed = (*p == '*');
    p += std::strspn(p, "*0123456789hlLjztqm");
    if (*p == '[') {
      // A scan set may hold % signs; a ] right after [ or [^ belongs to the set.
      ++p;
      if (*p == '^') ++p;
      if (*p == ']') ++p;
      p += std::strcspn(p, "]");
    }
    if (*p == '\0') break;
    const bool counted_by_scanf = (*p != 'n');
    ++p;
    if (!suppressed && counted_by_scanf) ++stored;
  }
  return stored;
}

}  // namespace

extern "C" int read_file(const char *path, const char *format, ...) {
  if (path == nullptr || format == nullptr) {
    errno = EINVAL;
    return -1;
  }
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[kPageSize + 1];
  std::size_t held = 0;
  while (held < kPageSize) {
    const ssize_t got = read(fd, text + held, kPageSize - held);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      close_keeping_errno(fd);
      return -1;
    }
    if (got == 0) break;
    held += static_cast<std::size_t>(got);
  }
  if (close(fd) != 0) return -1;
  text[held] = '\0';

  va_list destinations;
  va_start(destinations, format);
  const int converted = vsscanf(text, format, destinations);
  va_end(destinations);
  const int wanted = count_stored_conversions(format);
  if (converted < 0 ? wanted > 0 : converted != wanted) {
    errno = EINVAL;
    return -1;
  }
  return wanted;
}
