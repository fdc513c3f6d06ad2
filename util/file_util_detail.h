// SPDX-License-Identifier: MIT
// What the file utilities share inside the library. Each utility is a
// source, and so an archive member, of its own: a host program that defines
// one of them links its own in place of ours.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <memory>

#include <unistd.h>

namespace file_util_detail {

struct FreeDeleter {
  void operator()(char *text) const { std::free(text); }
};
using HeapText = std::unique_ptr<char, FreeDeleter>;

// Closes fd while keeping the errno of an earlier failure.
inline void close_keeping_errno(int fd) {
  const int saved = errno;
  close(fd);
  errno = saved;
}

}  // namespace file_util_detail
