// SPDX-License-Identifier: MIT
// Reading the request body from the web server.
#pragma once

#include <cstddef>

namespace tintpage {

// Size of the body buffer; the caller's buffer holds one byte more so that
// a full body is still a zero-terminated text.
constexpr std::size_t kBodyMax = 1024;

// How long the program waits for each next part of the body before it
// answers with what came.
constexpr int kInputWaitMs = 5000;

// How many bytes may be read: the declared CONTENT_LENGTH when it is a plain
// decimal number (a server need not end the input after it), capped at
// kBodyMax; kBodyMax when it is absent or anything else.
std::size_t body_limit(const char *content_length);

// Reads from fd until limit bytes are held, the input ends, a read fails or
// no input comes within kInputWaitMs; a read interrupted by a signal is
// retried. Gives the count of bytes held.
std::size_t read_body(int fd, char *buf, std::size_t limit);

// Reads and drops the rest of the body declared by CONTENT_LENGTH once taken
// bytes of it are held, never more than declared, until the input ends, a
// read fails or no input comes within kInputWaitMs; nothing when read_body
// came short of its limit. Some servers (fcgiwrap, Apache's mod_cgi) write the whole body
// before they read the answer and fail the request when the program leaves
// part of it unread. Without a plain decimal CONTENT_LENGTH nothing is read,
// as the server need not end the input.
void discard_rest(int fd, const char *content_length, std::size_t taken);

}  // namespace tintpage
