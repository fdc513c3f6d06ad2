// SPDX-License-Identifier: MIT
// The one bounded wait for a channel to become usable, shared by the
// constructor and export_channel, and the one way to write a number to
// export or unexport.
#pragma once

#include <time.h>

namespace dutyport_internal {

// Where udev hands a freshly exported channel to a group, the attribute
// files exist before their permissions are set, and a rule changes them one
// after another; where another program exports the same channel, the
// folder comes a moment after our export was refused. The steps are short,
// so that the channel is usable soon after, and the monotonic clock bounds
// the whole wait: a signal that cuts a step short does not shorten it.
class Channel_Wait {
 public:
  static constexpr long kStepNs = 5L * 1000 * 1000;
  static constexpr long kBoundNs = 1000L * 1000 * 1000;

  Channel_Wait();
  // False, without a pause, once the bound is reached.
  bool pause();

 private:
  timespec deadline_{};
};

// Waits while the file is refused for writing (EACCES); 0 once it is
// writable, else the errno of the last look.
int wait_until_writable(const char *path, Channel_Wait &wait);

// The number's digits in one write to the attribute; 0 or the errno.
int write_number(const char *path, unsigned number);

}  // namespace dutyport_internal
