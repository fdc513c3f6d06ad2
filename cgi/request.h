// Reading the request body from the web server.
#pragma once

#include <cstddef>

namespace tintpage {

// Size of the body buffer; the caller's buffer holds one byte more so that
// a full body is still a zero-terminated text.
constexpr std::size_t kBodyMax = 1024;

// How many bytes may be read: the declared CONTENT_LENGTH when it is a plain
// decimal number (a server need not end the input after it), capped at
// kBodyMax; kBodyMax when it is absent or anything else.
std::size_t body_limit(const char *content_length);

// Reads from fd until limit bytes are held, the input ends or a read fails;
// a read interrupted by a signal is retried. Gives the count of bytes held.
std::size_t read_body(int fd, char *buf, std::size_t limit);

}  // namespace tintpage
