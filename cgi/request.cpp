// SPDX-License-Identifier: MIT
#include "request.h"

#include <cerrno>
#include <chrono>
#include <cstdint>

#include <poll.h>
#include <unistd.h>

namespace tintpage {

namespace {

// A pipe's default capacity: each read can take all that a full pipe holds.
constexpr std::size_t kDiscardChunk = 65536;

// Gives false when no input came within kInputWaitMs: a client that
// declares a body and sends none would otherwise hold the server's child
// and this process until it closes. A signal does not lengthen the wait.
bool input_arrives(int fd) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kInputWaitMs);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd input{fd, POLLIN, 0};
    const int ready = poll(&input, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (ready > 0) return true;
    if (ready == 0) return false;
    // Any other failure is left for the read to meet and report.
    if (errno != EINTR) return true;
  }
}

// Gives false unless the text is a plain decimal number; a value too large
// to hold saturates, since the server's own body limit bounds what follows.
bool declared_length(const char *content_length, std::uintmax_t &declared) {
  if (content_length == nullptr || *content_length == '\0') return false;
  declared = 0;
  for (const char *digit = content_length; *digit != '\0'; ++digit) {
    if (*digit < '0' || *digit > '9') return false;
    const auto value = static_cast<std::uintmax_t>(*digit - '0');
    declared = declared > (UINTMAX_MAX - value) / 10 ? UINTMAX_MAX : declared * 10 + value;
  }
  return true;
}

}  // namespace

std::size_t body_limit(const char *content_length) {
  std::uintmax_t declared = 0;
  if (!declared_length(content_length, declared)) return kBodyMax;
  return declared < kBodyMax ? static_cast<std::size_t>(declared) : kBodyMax;
}

std::size_t read_body(int fd, char *buf, std::size_t limit) {
  std::size_t held = 0;
  while (held < limit) {
    if (!input_arrives(fd)) break;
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

void discard_rest(int fd, const char *content_length, std::size_t taken) {
  std::uintmax_t left = 0;
  if (!declared_length(content_length, left) || left <= taken) return;
  // Short of its limit, read_body met the end of the input, a failure or a
  // wait that ran out: there is nothing to wait for again.
  if (taken < body_limit(content_length)) return;
  left -= taken;
  char sink[kDiscardChunk];
  while (left > 0) {
    if (!input_arrives(fd)) return;
    const std::size_t ask = left < sizeof sink ? static_cast<std::size_t>(left) : sizeof sink;
    const ssize_t got = read(fd, sink, ask);
    if (got > 0) {
      left -= static_cast<std::uintmax_t>(got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

}  // namespace tintpage
