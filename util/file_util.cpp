#include "file_util.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace {

// sysfs attributes hold at most one page of text.
constexpr std::size_t kPageSize = 4096;

struct FreeDeleter {
  void operator()(char *text) const { std::free(text); }
};
using HeapText = std::unique_ptr<char, FreeDeleter>;

// Closes fd while keeping the errno of an earlier failure.
void close_keeping_errno(int fd) {
  const int saved = errno;
  close(fd);
  errno = saved;
}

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
