// SPDX-License-Identifier: MIT
// Dutyport_Waveform where no PWM chip's device answers: a missing node, a
// file that is no device, and a device that is no PWM chip (/dev/null's
// numbers, in a stand-in /dev of a private mount namespace). What the
// kernel's device does is checked in the kernel guests.
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Dutyport_Waveform.h"
#include "processes.h"

using pwm_testing::open_descriptors;
using pwm_testing::printed_by;

namespace {

constexpr uint8_t kAbsentChip = 255;
constexpr uint8_t kChannel = 1;

std::string not_held(uint8_t chip, const std::string &what) {
  return "LinuxDutyport: /dev/pwmchip" + std::to_string(chip) + " channel " +
         std::to_string(kChannel) + " Unable to " + what + ": channel not held\n";
}

TEST(WaveformWithoutNode, SaysWhyAndHoldsNothing) {
  if (Dutyport_Waveform::has_char_device(kAbsentChip)) GTEST_SKIP() << "this machine has chip 255";
  const std::set<int> before = open_descriptors();
  Dutyport_Waveform *port = nullptr;
  EXPECT_EQ(printed_by([&] { port = new Dutyport_Waveform(kAbsentChip, kChannel); }),
            "LinuxDutyport: /dev/pwmchip255 Unable to open: No such file or directory\n");
  EXPECT_EQ(port->open_error(), ENOENT);
  EXPECT_EQ(open_descriptors(), before);

  struct Case {
    const char *what;
    std::function<bool()> call;  // true when the result is the neutral one
  };
  Dutyport_Waveform::Waveform waveform{20000000, 1500000, 0};
  const std::vector<Case> cases = {
      {"set waveform", [&] { return !port->set_waveform(waveform); }},
      {"set waveform", [&] { return !port->set_exact_waveform(waveform); }},
      {"round waveform", [&] { return !port->round_waveform(waveform); }},
      {"get waveform", [&] { return !port->get_waveform(waveform); }},
      {"get status", [&] { return !port->is_enabled(); }},
      {"enable",
       [&] {
         port->enable(true);
         return true;
       }},
      {"set period and duty cycle", [&] { return !port->set_period_and_duty_cycle(2000, 1000); }},
      {"set duty cycle", [&] { return !port->set_duty_cycle(1000); }},
      {"set polarity",
       [&] {
         port->set_polarity(Dutyport_Waveform::INVERSE);
         return port->get_polarity() == Dutyport_Waveform::NORMAL;
       }},
      {"set period",
       [&] {
         port->set_freq(50);
         return port->get_period() == 0 && port->get_freq() == 0;
       }},
  };
  for (const Case &c : cases) {
    bool neutral = false;
    EXPECT_EQ(printed_by([&] { neutral = c.call(); }), not_held(kAbsentChip, c.what)) << c.what;
    EXPECT_TRUE(neutral) << c.what;
  }
  delete port;
  EXPECT_EQ(open_descriptors(), before);
}

// Above 1 GHz the period would be 0, which on the device stops the output:
// refused before anything is asked of the channel, with a line of its own.
TEST(WaveformWithoutNode, RefusesAFrequencyAbove1GHz) {
  if (Dutyport_Waveform::has_char_device(kAbsentChip)) GTEST_SKIP() << "this machine has chip 255";
  std::unique_ptr<Dutyport_Waveform> port;
  (void)printed_by([&] { port = std::make_unique<Dutyport_Waveform>(kAbsentChip, kChannel); });
  EXPECT_EQ(
      printed_by([&] { port->set_freq(1000000001); }),
      "LinuxDutyport: /dev/pwmchip255 channel 1 Refused frequency 1000000001 Hz above 1 GHz\n");
  EXPECT_EQ(printed_by([&] { port->set_freq(1000000000); }), not_held(kAbsentChip, "set period"))
      << "1 GHz itself has a period of 1 ns";
}

// Fills in why when the stand-in /dev cannot be made here.
bool enter_private_dev(std::string &why_not) {
  if (geteuid() != 0) {
    why_not = "needs root to mount a stand-in /dev in a private mount namespace";
    return false;
  }
  if (unshare(CLONE_NEWNS) != 0) {
    why_not = std::string("cannot unshare the mount namespace: ") + std::strerror(errno);
    return false;
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    why_not = std::string("cannot make the mounts private: ") + std::strerror(errno);
    return false;
  }
  // Without nodev, so that the device node below opens.
  if (mount("pwm-test", "/dev", "tmpfs", MS_NOSUID, "mode=0755") != 0) {
    why_not = std::string("cannot mount a tmpfs on /dev: ") + std::strerror(errno);
    return false;
  }
  return true;
}

class StandInDev : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why_not;
    if (!enter_private_dev(why_not)) GTEST_SKIP() << why_not;
  }
};

TEST_F(StandInDev, AFileIsNoDevice) {
  const int fd = open("/dev/pwmchip3", O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  close(fd);
  EXPECT_FALSE(Dutyport_Waveform::has_char_device(3));
}

TEST_F(StandInDev, ADeviceThatIsNoPwmChipRefusesTheRequest) {
  ASSERT_EQ(mknod("/dev/pwmchip4", S_IFCHR | 0600, makedev(1, 3)), 0) << std::strerror(errno);
  EXPECT_TRUE(Dutyport_Waveform::has_char_device(4));
  const std::set<int> before = open_descriptors();
  Dutyport_Waveform *port = nullptr;
  EXPECT_EQ(printed_by([&] { port = new Dutyport_Waveform(4, kChannel); }),
            "LinuxDutyport: /dev/pwmchip4 Unable to request channel 1: Inappropriate ioctl for "
            "device\n");
  EXPECT_EQ(port->open_error(), ENOTTY);
  EXPECT_EQ(open_descriptors(), before) << "the refused request closes the device";
  EXPECT_EQ(printed_by([&] { EXPECT_FALSE(port->set_duty_cycle(1000)); }),
            not_held(4, "set duty cycle"));
  delete port;
}

}  // namespace
