// SPDX-License-Identifier: MIT
// Where udev hands a freshly exported channel to a group, the attributes
// are refused (EACCES) for a moment after the export, and granted one after
// another: the constructor waits for all it writes, up to a point.
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "processes.h"
#include "refused_duty_cycle.h"

using pwm_testing::Finished;
using pwm_testing::run_forked;

namespace {

class PermissionWait : public pwm_testing::RefusedDutyCycle {
 protected:
  // Opens the channel as nobody in a child, which then runs use on it; the
  // parent meanwhile runs while_opening, once the child is about to
  // construct.
  Finished open_as_nobody(const std::function<void()> &while_opening,
                          const std::function<int(Dutyport_Base &)> &use = nullptr) {
    int ready[2];
    if (pipe(ready) != 0) throw std::runtime_error("pipe failed");
    Finished finished = run_forked(
        [&] {
          close(ready[0]);
          if (!pwm_testing::drop_to_nobody()) return 2;
          if (write(ready[1], "!", 1) != 1) return 3;
          close(ready[1]);
          if (periodic_signal && !signal_every_millisecond()) return 4;
          const std::unique_ptr<Dutyport_Base> channel = files.open();
          return use ? use(*channel) : 0;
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

  // A host's timer that cuts every pause short, as a 1 kHz tick does.
  static bool signal_every_millisecond() {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    const itimerval every{{0, 1000}, {0, 1000}};
    return sigaction(SIGALRM, &action, nullptr) == 0 &&
           setitimer(ITIMER_REAL, &every, nullptr) == 0;
  }

  bool periodic_signal = false;

  void refuse(const char *attribute) const {
    ASSERT_EQ(chmod(files.path(attribute).c_str(), 0600), 0);
  }
  void grant(const char *attribute) const {
    if (chmod(files.path(attribute).c_str(), 0666) != 0) std::perror("chmod");
  }
};

int enable_and_read_back(Dutyport_Base &channel) {
  channel.enable(true);
  return channel.is_enabled() ? 0 : 5;
}

TEST_F(PermissionWait, AttributeGrantedSoonAfterTheExportIsOpened) {
  const Finished finished = open_as_nobody([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    grant_duty_cycle();
  });
  EXPECT_EQ(finished.exit_status, 0) << finished.err;
  EXPECT_EQ(finished.err, "");
  EXPECT_EQ(files.dir().text("export"), "1");
}

// The bound is one second of the clock, not a count of pauses: a signal
// that cuts each pause to a millisecond does not end the wait early.
TEST_F(PermissionWait, PeriodicSignalDoesNotShortenTheWait) {
  periodic_signal = true;
  const Finished finished = open_as_nobody([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    grant_duty_cycle();
  });
  EXPECT_EQ(finished.exit_status, 0) << finished.err;
  EXPECT_EQ(finished.err, "");
}

TEST_F(PermissionWait, AttributeNeverGrantedStillEndsTheProcess) {
  const Finished finished = open_as_nobody([] {});
  EXPECT_EQ(finished.exit_status, 1);
  EXPECT_EQ(finished.err, refused_message());
}

// As a rule changes the files one after another, the duty cycle alone is
// not enough: the first enable after the constructor must be taken too.
TEST_F(PermissionWait, AttributesGrantedOneAfterAnotherAreAllWritableOnceConstructed) {
  refuse("enable");
  refuse("polarity");
  const Finished finished = open_as_nobody(
      [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        grant_duty_cycle();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        grant("enable");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        grant("polarity");
      },
      [](Dutyport_Base &channel) {
        channel.set_polarity(Dutyport_Base::INVERSE);
        return enable_and_read_back(channel);
      });
  EXPECT_EQ(finished.exit_status, 0) << finished.out << finished.err;
  EXPECT_EQ(finished.out, "");
  EXPECT_EQ(files.dir().text("polarity"), "inversed");
}

// Past the bound only the duty cycle ends the process; another attribute
// still refused is the operation's to report.
TEST_F(PermissionWait, OtherAttributeNeverGrantedIsLeftToItsOperation) {
  refuse("enable");
  const Finished finished = open_as_nobody([&] { grant_duty_cycle(); }, enable_and_read_back);
  EXPECT_EQ(finished.exit_status, 5);
  EXPECT_EQ(finished.out, "LinuxDutyport: " + files.path("enable") + " Unable to enable\n" +
                              "LinuxDutyport: " + files.path("enable") + " Unable to get status\n");
}

}  // namespace
