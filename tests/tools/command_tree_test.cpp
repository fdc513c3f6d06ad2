// SPDX-License-Identifier: MIT
// How `dutyport` reads the tree under /sys/class/pwm, run as a whole
// program against a stand-in: a class that is missing, empty or no folder,
// attributes it cannot read, entries that only look like chips, device
// links, and the export and unexport attributes.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "stand_in_board.h"
#include "stand_in_sysfs.h"

namespace {

using command_testing::add_channel;
using command_testing::add_chip;
using command_testing::StandInBoard;
using pwm_testing::chip_dir;
using pwm_testing::Finished;
using pwm_testing::kPwmClass;

const char kNoClass[] =
    "dutyport: no /sys/class/pwm: this kernel has no PWM class, or sysfs is not mounted\n";

TEST_F(StandInBoard, WithoutTheClassEveryChipTextNamesIt) {
  std::filesystem::remove(kPwmClass);
  for (const char *chip : {"pwm-gpio", "5", "pwmchip5"}) {
    const Finished got = run({"get", chip, "0"});
    EXPECT_EQ(got.exit_status, 1) << chip;
    EXPECT_EQ(got.out, "") << chip;
    EXPECT_EQ(got.err, kNoClass) << chip;
  }
}

TEST_F(StandInBoard, AClassThatIsAFileIsNoClass) {
  std::filesystem::remove(kPwmClass);
  pwm_testing::put(kPwmClass, "not a folder\n");
  const Finished listed = run({"list"});
  EXPECT_EQ(listed.exit_status, 1);
  EXPECT_EQ(listed.out, "");
  EXPECT_EQ(listed.err,
            "dutyport: no /sys/class/pwm: this kernel has no PWM class, or sysfs is not mounted "
            "here\n");
  const Finished got = run({"get", "0", "1"});
  EXPECT_EQ(got.exit_status, 1);
  EXPECT_EQ(got.err, kNoClass);
}

TEST_F(StandInBoard, AnEmptyClassHasNoChipToName) {
  for (const char *chip : {"0", "pwm-gpio"}) {
    const Finished got = run({"get", chip, "0"});
    EXPECT_EQ(got.exit_status, 1) << chip;
    EXPECT_EQ(got.out, "") << chip;
    const std::string why =
        std::string(chip) == "0" ? "no such chip: pwmchip0" : "no chip of device 'pwm-gpio'";
    EXPECT_EQ(got.err, "dutyport: " + why + "; there is no PWM chip in /sys/class/pwm\n") << chip;
  }
}

TEST_F(StandInBoard, AMissingChannelCountIsNamedWithItsReason) {
  add_board();
  std::filesystem::remove(chip_dir(2) + "/npwm");
  const Finished listed = run({"list"});
  EXPECT_EQ(listed.exit_status, 1);
  EXPECT_EQ(listed.err,
            "dutyport: cannot read /sys/class/pwm/pwmchip2/npwm: No such file or directory\n");
  const Finished got = run({"get", "2", "3"});
  EXPECT_EQ(got.exit_status, 1);
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err,
            "dutyport: cannot read /sys/class/pwm/pwmchip2/npwm: No such file or directory\n");
}

// One channel that cannot be read costs its line, not the rest of the list.
TEST_F(StandInBoard, AnUnreadableChannelIsNamedAndTheListGoesOn) {
  add_board();
  std::filesystem::remove(pwm_testing::channel_dir(0, 1) + "/duty_cycle");
  const Finished listed = run({"list"});
  EXPECT_EQ(listed.exit_status, 1);
  EXPECT_EQ(listed.out, "pwmchip0 device=pwm-gpio npwm=2\n"
                        "pwmchip2 device=1f00098000.pwm npwm=4\n"
                        "  pwm0 period_ns=0 duty_cycle_ns=0 polarity=normal enabled=0\n"
                        "  pwm3 period_ns=1000000 duty_cycle_ns=250000 polarity=normal enabled=0 "
                        "(1000 Hz, 25%)\n");
  EXPECT_EQ(listed.err,
            "dutyport: cannot read /sys/class/pwm/pwmchip0/pwm1/duty_cycle: No such file or "
            "directory\n");
}

TEST_F(StandInBoard, TwoChipsOfADeviceAreNamedWithoutTheOthers) {
  add_chip(0, "pwm-gpio", 2);
  add_chip(4, "pwm-gpio", 2);
  add_chip(7, "other.pwm", 1);
  add_chip(9, "", 1);
  const Finished got = run({"get", "pwm-gpio", "0"});
  EXPECT_EQ(got.exit_status, 1);
  EXPECT_EQ(got.err,
            "dutyport: more than one chip of device 'pwm-gpio': give the chip's number; the chips "
            "are: pwmchip0 (pwm-gpio) pwmchip4 (pwm-gpio)\n");
}

// The library says why it finds no chip above 255; that line must not reach
// standard output, which is get's answer.
TEST_F(StandInBoard, AChipAboveTheLibrarysRangeLeavesStandardOutputEmpty) {
  add_chip(300, "solo.pwm", 2);
  add_channel(300, 0);
  const Finished got = run({"get", "solo.pwm", "0"});
  EXPECT_EQ(got.exit_status, 1);
  EXPECT_EQ(got.out, "");
  EXPECT_NE(got.err, "");
}

// Names the kernel never gives a chip, with the device of a real one. The
// library takes a number past 32 bits for a chip above 255 (the kernel
// numbers chips with an int), so that one has no device here.
TEST_F(StandInBoard, EntriesThatOnlyLookLikeChipsAreNoChips) {
  add_board();
  for (const char *name : {"pwmchiq3", "pwmchip01", "pwmchip", "pwmchip3x", "pwmchip-1"}) {
    const std::string folder = kPwmClass + "/" + name;
    std::filesystem::create_directories(folder);
    pwm_testing::put(folder + "/npwm", "9\n");
    std::filesystem::create_symlink("../../../devices/platform/soc/pwm-gpio", folder + "/device");
  }
  std::filesystem::create_directories(kPwmClass + "/pwmchip4294967296");
  pwm_testing::put(kPwmClass + "/pwmchip4294967296/npwm", "9\n");
  const Finished listed = run({"list"});
  EXPECT_EQ(listed.exit_status, 0) << listed.err;
  EXPECT_EQ(listed.out, kBoardListing);
  const Finished got = run({"get", "pwm-gpio", "1"});
  EXPECT_EQ(got.exit_status, 0) << got.err;
  EXPECT_EQ(got.out.rfind("period_ns=20000000\n", 0), 0u) << got.out;
}

// Links read one after another into the same kind of buffer: the short
// one must not end with the long one's tail.
TEST_F(StandInBoard, AShortDeviceLinkAfterALongOneIsReadWhole) {
  add_chip(0, "1f00098000.pwm-with-a-long-name", 1);
  add_chip(1, "", 1);
  std::filesystem::create_symlink("x", chip_dir(1) + "/device");
  add_channel(1, 0);
  const Finished listed = run({"list"});
  EXPECT_EQ(listed.exit_status, 0) << listed.err;
  EXPECT_EQ(listed.out, "pwmchip0 device=1f00098000.pwm-with-a-long-name npwm=1\n"
                        "pwmchip1 device=x npwm=1\n"
                        "  pwm0 period_ns=0 duty_cycle_ns=0 polarity=normal enabled=0\n");
  const Finished got = run({"get", "x", "0"});
  EXPECT_EQ(got.exit_status, 0) << got.err;
}

TEST_F(StandInBoard, AMissingExportAttributeIsTheKernelRefusingTheExport) {
  add_board();
  std::filesystem::remove(chip_dir(2) + "/export");
  const Finished got = run({"set", "2", "1", "--freq", "50Hz"});
  EXPECT_EQ(got.exit_status, 1);
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err, "dutyport: the kernel refused to export pwmchip2 channel 1 through "
                     "/sys/class/pwm/pwmchip2/export: No such file or directory\n");
  EXPECT_FALSE(std::filesystem::exists(chip_dir(2) + "/export"));
}

TEST_F(StandInBoard, UnexportOfAChannelTheChipHasNotIsRefused) {
  add_board();
  const Finished got = run({"unexport", "pwm-gpio", "2"});
  EXPECT_EQ(got.exit_status, 1);
  EXPECT_EQ(got.err, "dutyport: pwmchip0 has 2 channels (npwm): channel 2 is not below 2\n");
  EXPECT_EQ(pwm_testing::text(chip_dir(0) + "/unexport"), "");
}

TEST_F(StandInBoard, UnexportAsAnOrdinaryUserGivesTheAdvice) {
  if (!root_outside_) GTEST_SKIP() << "needs root to become user nobody in a child";
  add_board();
  const Finished got = run_as_nobody({"unexport", "pwm-gpio", "1"});
  EXPECT_EQ(got.exit_status, 1);
  EXPECT_EQ(got.err,
            "dutyport: no permission to write /sys/class/pwm/pwmchip0/unexport: run it as root, "
            "or as a member of group pwm, to which /lib/udev/rules.d/60-dutyport.rules (package "
            "dutyport) gives the PWM class (log in again after joining the group)\n");
  EXPECT_EQ(pwm_testing::text(chip_dir(0) + "/unexport"), "");
}

}  // namespace
