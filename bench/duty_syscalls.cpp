// SPDX-License-Identifier: MIT
// Makes a given number of duty-cycle updates one way or the other, for a
// system-call counter (strace -c -f) to run it under. Run once with 0
// updates as well: the difference divided by the count is the cost of one
// update, without the setup.
//
//   duty_syscalls set_duty_cycle|open_write_close COUNT
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "open_write_close.h"
#include "scratch_channel.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s set_duty_cycle|open_write_close COUNT\n", argv[0]);
    return 2;
  }
  const bool through_object = std::strcmp(argv[1], "set_duty_cycle") == 0;
  if (!through_object && std::strcmp(argv[1], "open_write_close") != 0) {
    std::fprintf(stderr, "unknown way: %s\n", argv[1]);
    return 2;
  }
  const unsigned long count = std::strtoul(argv[2], nullptr, 10);
  ScratchChannel channel(kTmpfsFolder);
  const std::string duty_path = channel.path("duty_cycle");
  for (unsigned long update = 0; update < count; ++update) {
    const uint32_t duty_ns = 1000000 + static_cast<uint32_t>(update % 1000000);
    const bool written = through_object ? channel.port().set_duty_cycle(duty_ns)
                                        : write_duty_by_path(duty_path.c_str(), duty_ns);
    if (!written) {
      std::perror("update");
      return 1;
    }
  }
  return 0;
}
