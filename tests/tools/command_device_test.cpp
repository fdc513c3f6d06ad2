// SPDX-License-Identifier: MIT
// dutyport where a chip's character device is refused: a stand-in
// /dev/pwmchip2 in a private /dev, root's alone (0600) as devtmpfs makes it,
// and the command run as user nobody, to whom sysfs is open as the udev rule
// opens it to group pwm. The device stands on /dev/null's numbers, so root
// gets past the permission and meets a device that is no PWM chip. What the
// kernel's device answers is checked in the kernel guests.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include "stand_in_board.h"
#include "stand_in_sysfs.h"

namespace {

using command_testing::add_channel;
using command_testing::attribute;
using command_testing::StandInBoard;
using pwm_testing::channel_dir;
using pwm_testing::chip_dir;
using pwm_testing::Finished;

const char kRefusedOpen[] = "LinuxDutyport: /dev/pwmchip2 Unable to open: Permission denied\n";

class RefusedDevice : public StandInBoard {
 protected:
  void SetUp() override {
    StandInBoard::SetUp();
    if (IsSkipped()) return;
    if (!root_outside_) GTEST_SKIP() << "needs root to mount a stand-in /dev and become nobody";
    // Without nodev, so that the node opens.
    ASSERT_EQ(mount("pwm-test", "/dev", "tmpfs", MS_NOSUID, "mode=0755"), 0)
        << std::strerror(errno);
    ASSERT_EQ(mknod("/dev/pwmchip2", S_IFCHR | 0600, makedev(1, 3)), 0) << std::strerror(errno);
    add_board();
    ASSERT_EQ(chmod((chip_dir(2) + "/export").c_str(), 0666), 0);
  }

  // What the kernel makes of the export, and what udev's rule then does.
  static void export_channel_1_after(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    add_channel(2, 1);
    for (const char *name : {"period", "duty_cycle", "polarity", "enable"}) {
      if (chmod((channel_dir(2, 1) + "/" + name).c_str(), 0666) != 0) {
        ADD_FAILURE() << "chmod " << name << " failed";
      }
    }
  }
};

TEST_F(RefusedDevice, SetGoesThroughSysfsAndSaysSo) {
  const Finished got =
      run_as_nobody({"set", "2", "1", "--freq", "1kHz", "--duty", "25%", "--enable"},
                    [] { export_channel_1_after(200); });
  EXPECT_EQ(got.exit_status, 0) << got.err;
  EXPECT_EQ(got.err, std::string(kRefusedOpen) +
                         "dutyport: /dev/pwmchip2 refused pwmchip2 channel 1 (Permission denied): "
                         "setting it through sysfs instead, where it stays exported\n");
  EXPECT_EQ(pwm_testing::text(chip_dir(2) + "/export"), "1");
  EXPECT_EQ(attribute(2, 1, "period"), "1000000");
  EXPECT_EQ(attribute(2, 1, "duty_cycle"), "250000");
  EXPECT_EQ(attribute(2, 1, "enable"), "1");
}

TEST_F(RefusedDevice, SetWhereSysfsIsRefusedTooSaysBoth) {
  ASSERT_EQ(chmod((chip_dir(2) + "/export").c_str(), 0644), 0);
  const Finished got = run_as_nobody({"set", "2", "1", "--freq", "1kHz"});
  EXPECT_EQ(got.exit_status, 1);
  EXPECT_EQ(got.err.rfind(std::string(kRefusedOpen) +
                              "dutyport: /dev/pwmchip2 refused pwmchip2 channel 1 (Permission "
                              "denied): setting it through sysfs instead, where it stays exported\n"
                              "dutyport: no permission to write /sys/class/pwm/pwmchip2/export: "
                              "run it as root, or as a member of group pwm",
                          0),
            0u)
      << got.err;
  EXPECT_EQ(pwm_testing::text(chip_dir(2) + "/export"), "");
}

TEST_F(RefusedDevice, GetOfAChannelSysfsHasNotExportedSaysWhy) {
  const Finished got = run_as_nobody({"get", "2", "1"});
  EXPECT_EQ(got.exit_status, 1);
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err.rfind(std::string(kRefusedOpen) +
                              "dutyport: cannot read pwmchip2 channel 1: /dev/pwmchip2 refused it "
                              "(Permission denied) and sysfs has not exported it: 'dutyport set' "
                              "exports it; or run it as root, or as a member of group pwm",
                          0),
            0u)
      << got.err;
  EXPECT_FALSE(std::filesystem::exists(channel_dir(2, 1))) << "get exports nothing";
}

// A device that answers, but is no PWM chip, is no refusal sysfs mends:
// the command says what the device said and leaves sysfs alone.
TEST_F(RefusedDevice, ADeviceThatIsNoChipIsNoCaseForSysfs) {
  for (const char *command : {"set", "get"}) {
    std::vector<std::string> arguments = {command, "2", "1"};
    if (std::string(command) == "set") arguments.insert(arguments.end(), {"--freq", "1kHz"});
    const Finished got = run(arguments);
    EXPECT_EQ(got.exit_status, 1) << command;
    EXPECT_EQ(got.err,
              "LinuxDutyport: /dev/pwmchip2 Unable to request channel 1: Inappropriate ioctl for "
              "device\ndutyport: cannot take pwmchip2 channel 1 through /dev/pwmchip2: "
              "Inappropriate ioctl for device\n")
        << command;
  }
  EXPECT_EQ(pwm_testing::text(chip_dir(2) + "/export"), "");
}

}  // namespace
