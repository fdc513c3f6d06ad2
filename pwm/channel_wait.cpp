// SPDX-License-Identifier: MIT
#include "channel_wait.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace dutyport_internal {

namespace {

constexpr long kNsPerSecond = 1000L * 1000 * 1000;

timespec now() {
  timespec at{};
  (void)clock_gettime(CLOCK_MONOTONIC, &at);
  return at;
}

bool reached(const timespec &deadline) {
  const timespec at = now();
  // Nanoseconds count only within the same second, and the exact deadline counts as reached.
  return at.tv_sec > deadline.tv_sec ||
         (at.tv_sec == deadline.tv_sec && at.tv_nsec >= deadline.tv_nsec);
}

}  // namespace

Channel_Wait::Channel_Wait() : deadline_(now()) {
  deadline_.tv_nsec += kBoundNs % kNsPerSecond;
  // The carry into seconds has to be taken before the next line cuts the nanoseconds below one
  // second.
  deadline_.tv_sec += kBoundNs / kNsPerSecond + deadline_.tv_nsec / kNsPerSecond;
  deadline_.tv_nsec %= kNsPerSecond;
}

bool Channel_Wait::pause() {
  if (reached(deadline_)) return false;
  const timespec step{0, kStepNs};
  // A step cut short by a signal is only a shorter step: the deadline
  // still bounds the wait.
  (void)nanosleep(&step, nullptr);
  return true;
}

// Only EACCES is waited out; a missing file, for one, returns at once. The caller's wait is used
// up across calls, so several files share one bound.
int wait_until_writable(const char *path, Channel_Wait &wait) {
  for (;;) {
    // AT_EACCESS checks with the effective IDs, the ones a later open uses.
    if (faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0) return 0;
    const int error = errno;
    if (error != EACCES || !wait.pause()) return error;
  }
}

int write_number(const char *path, unsigned number) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  char digits[16];
  const int length = std::snprintf(digits, sizeof digits, "%u", number);
  const ssize_t written = write(fd, digits, static_cast<std::size_t>(length));
  // A short write counts as EIO, and an error from close is reported only if the write had none.
  int error = written < 0 ? errno : written != length ? EIO : 0;
  if (close(fd) != 0 && error == 0) error = errno;
  return error;
}

}  // namespace dutyport_internal
