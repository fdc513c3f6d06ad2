// SPDX-License-Identifier: MIT
// How `dutyport set` waits after an export for the channel's attributes:
// udev hands a new channel to group pwm a moment after the kernel made it,
// so the folder may be late, and its files refused for a while. The pauses
// are counted under strace, whose -u runs the command as user nobody.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "stand_in_board.h"
#include "stand_in_sysfs.h"

namespace {

using command_testing::add_channel;
using command_testing::attribute;
using command_testing::StandInBoard;
using pwm_testing::channel_dir;
using pwm_testing::Finished;

struct Paused {
  Finished finished;
  int pauses = 0;
  long long paused_ns = 0;  // the lengths the pauses asked for, in all
  std::string why_not;      // set when strace cannot trace here
};

class CommandWait : public StandInBoard {
 protected:
  void SetUp() override {
    StandInBoard::SetUp();
    if (IsSkipped()) return;
    add_board();
  }

  // The channel as udev leaves it before its rule has run: every attribute
  // open to all but the duty cycle, which has the mode given.
  static void hold_back_duty_cycle(unsigned chip, unsigned channel, mode_t mode) {
    for (const char *name : {"period", "polarity", "enable"}) {
      ASSERT_EQ(chmod((channel_dir(chip, channel) + "/" + name).c_str(), 0666), 0);
    }
    ASSERT_EQ(chmod((channel_dir(chip, channel) + "/duty_cycle").c_str(), mode), 0);
  }

  static void grant_duty_cycle_after(unsigned chip, unsigned channel, int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    if (chmod((channel_dir(chip, channel) + "/duty_cycle").c_str(), 0666) != 0) {
      ADD_FAILURE() << "chmod duty_cycle failed";
    }
  }

  // The command under strace, its pauses counted; as_user empty for root.
  Paused run_traced(const std::vector<std::string> &arguments, const std::string &as_user) const {
    const std::string log = scratch_.path("strace.log");
    std::vector<std::string> argv = {
        "strace", "-f", "-qq", "-o", log, "-e", "trace=nanosleep,clock_nanosleep"};
    if (!as_user.empty()) argv.insert(argv.end(), {"-u", as_user});
    argv.emplace_back(DUTYPORT_PATH);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Paused paused;
    paused.finished =
        pwm_testing::run_program(argv, {"ASAN_OPTIONS=detect_leaks=0"}, scratch_.root());
    if (paused.finished.exit_status == 127 || !std::filesystem::exists(log)) {
      paused.why_not = "strace is not installed, or cannot trace here: " + paused.finished.err;
      return paused;
    }
    const std::regex length("tv_sec=([0-9]+), tv_nsec=([0-9]+)");
    std::ifstream lines(log);
    for (std::string line; std::getline(lines, line);) {
      std::smatch found;
      if (!std::regex_search(line, found, length)) continue;
      ++paused.pauses;
      paused.paused_ns += std::stoll(found[1]) * 1000000000LL + std::stoll(found[2]);
    }
    return paused;
  }
};

TEST_F(CommandWait, ADutyCycleGrantedLateIsWaitedFor) {
  if (!root_outside_) GTEST_SKIP() << "needs root to become user nobody in a child";
  for (const mode_t mode : {mode_t{0600}, mode_t{0644}}) {
    hold_back_duty_cycle(2, 3, mode);
    const Finished got = run_as_nobody({"set", "2", "3", "--period", "2ms"},
                                       [] { grant_duty_cycle_after(2, 3, 300); });
    EXPECT_EQ(got.exit_status, 0) << std::oct << mode << ": " << got.err;
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(attribute(2, 3, "period"), "2000000") << std::oct << mode;
  }
}

// 0644 is readable: only the write is refused, and that is waited for too.
TEST_F(CommandWait, ADutyCycleNeverGrantedIsRefusedWithTheAdviceAtTheBound) {
  if (!root_outside_) GTEST_SKIP() << "needs root to run the command as user nobody";
  hold_back_duty_cycle(2, 3, 0644);
  const Paused paused = run_traced({"set", "2", "3", "--period", "2ms"}, "nobody");
  if (!paused.why_not.empty()) GTEST_SKIP() << paused.why_not;
  EXPECT_EQ(paused.finished.exit_status, 1);
  EXPECT_EQ(paused.finished.err,
            "dutyport: no permission to write /sys/class/pwm/pwmchip2/pwm3/duty_cycle: run it as "
            "root, or as a member of group pwm, to which /lib/udev/rules.d/60-dutyport.rules "
            "(package dutyport) gives the PWM class (log in again after joining the group)\n");
  EXPECT_GT(paused.paused_ns, 500000000LL) << paused.pauses << " pauses";
  EXPECT_LE(paused.paused_ns, 1000000000LL) << paused.pauses << " pauses";
  EXPECT_EQ(attribute(2, 3, "period"), "1000000\n");
}

// The stand-in's export makes no folder: the test makes it, late.
TEST_F(CommandWait, AChannelFolderThatComesLateIsWaitedFor) {
  const Finished got = pwm_testing::run_forked(
      [] {
        execl(DUTYPORT_PATH, DUTYPORT_PATH, "set", "2", "1", "--freq", "1kHz",
              static_cast<char *>(nullptr));
        return 127;
      },
      [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        add_channel(2, 1);
      },
      scratch_.root());
  EXPECT_EQ(got.exit_status, 0) << got.err;
  EXPECT_EQ(pwm_testing::text(pwm_testing::chip_dir(2) + "/export"), "1");
  EXPECT_EQ(attribute(2, 1, "period"), "1000000");
}

TEST_F(CommandWait, AChannelFolderThatNeverComesEndsTheWaitAtItsBound) {
  const Paused paused = run_traced({"set", "2", "1", "--freq", "1kHz"}, "");
  if (!paused.why_not.empty()) GTEST_SKIP() << paused.why_not;
  EXPECT_EQ(paused.finished.exit_status, 1);
  EXPECT_EQ(paused.finished.err,
            "dutyport: cannot use /sys/class/pwm/pwmchip2/pwm1/duty_cycle: No such file or "
            "directory\n");
  EXPECT_GT(paused.paused_ns, 500000000LL) << paused.pauses << " pauses";
  EXPECT_LE(paused.paused_ns, 1000000000LL) << paused.pauses << " pauses";
}

// dutyport apply runs at boot, when udevd reaches the export's event behind
// the whole boot's: it waits ten times as long as set for the rule.
TEST_F(CommandWait, ApplyWaitsTenTimesAsLongAsSet) {
  if (!root_outside_) GTEST_SKIP() << "needs root to run the command as user nobody";
  hold_back_duty_cycle(2, 3, 0644);
  ASSERT_EQ(chmod(scratch_.root().c_str(), 0755), 0);
  scratch_.put("boot.conf", "2 3 --period 2ms\n");
  const Paused paused = run_traced({"apply", scratch_.path("boot.conf")}, "nobody");
  if (!paused.why_not.empty()) GTEST_SKIP() << paused.why_not;
  EXPECT_EQ(paused.finished.exit_status, 1);
  EXPECT_EQ(paused.finished.err,
            scratch_.path("boot.conf") +
                ":1: no permission to write /sys/class/pwm/pwmchip2/pwm3/duty_cycle: run it as "
                "root, or as a member of group pwm, to which /lib/udev/rules.d/60-dutyport.rules "
                "(package dutyport) gives the PWM class (log in again after joining the group)\n");
  EXPECT_GT(paused.paused_ns, 9000000000LL) << paused.pauses << " pauses";
  EXPECT_LE(paused.paused_ns, 11000000000LL) << paused.pauses << " pauses";
  EXPECT_EQ(attribute(2, 3, "period"), "1000000\n");
}

// While udevd has events queued (/run/udev/queue), the export's own event
// is still to come: apply waits on past its ten waits, until the queue is
// empty. /run is a tmpfs of this test's private mounts.
TEST_F(CommandWait, ApplyWaitsOnWhileUdevHasEventsQueued) {
  if (!root_outside_) GTEST_SKIP() << "needs root to run the command as user nobody";
  hold_back_duty_cycle(2, 3, 0644);
  ASSERT_EQ(chmod(scratch_.root().c_str(), 0755), 0);
  ASSERT_EQ(mount("udev-queue", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755"), 0);
  ASSERT_EQ(mkdir("/run/udev", 0755), 0);
  std::ofstream("/run/udev/queue").close();
  scratch_.put("boot.conf", "2 3 --period 2ms\n");
  std::thread udev_drains([] {
    std::this_thread::sleep_for(std::chrono::seconds(13));
    if (unlink("/run/udev/queue") != 0) ADD_FAILURE() << "unlink /run/udev/queue failed";
  });
  const Paused paused = run_traced({"apply", scratch_.path("boot.conf")}, "nobody");
  udev_drains.join();
  if (!paused.why_not.empty()) GTEST_SKIP() << paused.why_not;
  EXPECT_EQ(paused.finished.exit_status, 1) << paused.finished.err;
  EXPECT_GT(paused.paused_ns, 12000000000LL) << paused.pauses << " pauses";
  EXPECT_LE(paused.paused_ns, 15000000000LL) << paused.pauses << " pauses";
  EXPECT_EQ(attribute(2, 3, "period"), "1000000\n");
}

TEST_F(CommandWait, AWritableChannelIsSetWithoutAPause) {
  const Paused paused = run_traced({"set", "2", "3", "--period", "2ms", "--enable"}, "");
  if (!paused.why_not.empty()) GTEST_SKIP() << paused.why_not;
  EXPECT_EQ(paused.finished.exit_status, 0) << paused.finished.err;
  EXPECT_EQ(paused.pauses, 0);
  EXPECT_EQ(attribute(2, 3, "enable"), "1");
}

}  // namespace
