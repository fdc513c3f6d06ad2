// SPDX-License-Identifier: MIT
// Where udev hands a freshly exported channel to a group, the duty-cycle
// attribute is refused (EACCES) for a moment after the export: the
// constructor waits for it, up to a point.
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "processes.h"
#include "refused_duty_cycle.h"

using pwm_testing::Finished;
using pwm_testing::run_forked;

namespace {

class PermissionWait : public pwm_testing::RefusedDutyCycle {
 protected:
  // Opens the channel as nobody in a child; the parent meanwhile runs
  // while_opening, once the child is about to construct.
  Finished open_as_nobody(const std::function<void()> &while_opening) {
    int ready[2];
    if (pipe(ready) != 0) throw std::runtime_error("pipe failed");
    Finished finished = run_forked(
        [&] {
          close(ready[0]);
          if (!pwm_testing::drop_to_nobody()) return 2;
          if (write(ready[1], "!", 1) != 1) return 3;
          close(ready[1]);
          files.open();
          return 0;
        },
        [&] {
          close(ready[1]);
          char signal = 0;
          if (read(ready[0], &signal, 1) == 1) while_opening();
          close(ready[0]);
        },
        scratch.root());
    return finished;
  }
};

TEST_F(PermissionWait, AttributeGrantedSoonAfterTheExportIsOpened) {
  const Finished finished = open_as_nobody([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    grant_duty_cycle();
  });
  EXPECT_EQ(finished.exit_status, 0) << finished.err;
  EXPECT_EQ(finished.err, "");
  EXPECT_EQ(files.dir().text("export"), "1");
}

TEST_F(PermissionWait, AttributeNeverGrantedStillEndsTheProcess) {
  const Finished finished = open_as_nobody([] {});
  EXPECT_EQ(finished.exit_status, 1);
  EXPECT_EQ(finished.err, refused_message());
}

}  // namespace
