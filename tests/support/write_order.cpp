// SPDX-License-Identifier: MIT
#include "write_order.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <sys/inotify.h>
#include <unistd.h>

namespace pwm_testing {

WriteOrder::WriteOrder(const std::string &folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  if (fd_ < 0) throw std::runtime_error(std::string("inotify_init1: ") + std::strerror(errno));
  if (inotify_add_watch(fd_, folder.c_str(), IN_MODIFY) < 0) {
    const int error = errno;
    close(fd_);
    throw std::runtime_error("inotify_add_watch " + folder + ": " + std::strerror(error));
  }
}

WriteOrder::~WriteOrder() { close(fd_); }

// Not const: each call takes the queued events off the descriptor.
// NOLINTNEXTLINE(readability-make-member-function-const)
std::vector<std::string> WriteOrder::changed() {
  std::vector<std::string> names;
  alignas(inotify_event) char events[4096];
  for (;;) {
    const ssize_t got = read(fd_, events, sizeof events);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) break;
    if (got < 0) throw std::runtime_error(std::string("inotify read: ") + std::strerror(errno));
    if (got == 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto *event = reinterpret_cast<const inotify_event *>(events + at);
      const std::string name = event->len > 0 ? event->name : "";
      if (names.empty() || names.back() != name) names.push_back(name);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return names;
}

}  // namespace pwm_testing
