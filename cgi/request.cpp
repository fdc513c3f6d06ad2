#include "request.h"

#include <cerrno>

#include <unistd.h>

namespace tintpage {

std::size_t body_limit(const char *content_length) {
  if (content_length == nullptr || *content_length == '\0') return kBodyMax;
  std::size_t declared = 0;
  for (const char *digit = content_length; *digit != '\0'; ++digit) {
    if (*digit < '0' || *digit > '9') return kBodyMax;
    // Saturate instead of overflowing: anything past the buffer is capped anyway.
    if (declared <= kBodyMax) declared = declared * 10 + static_cast<std::size_t>(*digit - '0');
  }
  return declared < kBodyMax ? declared : kBodyMax;
}

std::size_t read_body(int fd, char *buf, std::size_t limit) {
  std::size_t held = 0;
  while (held < limit) {
    const ssize_t got = read(fd, buf + held, limit - held);
    if (got > 0) {
      held += static_cast<std::size_t>(got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return held;
}

}  // namespace tintpage
