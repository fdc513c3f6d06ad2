// SPDX-License-Identifier: MIT
// The library's own lines where its checks come before any call to the
// kernel: the refused frequency of 0, a duty cycle above the period (and
// one equal to it, which is no refusal), and lines from two threads at
// once.
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "Dutyport_Waveform.h"
#include "channel_files.h"
#include "processes.h"
#include "scratch_dir.h"

using pwm_testing::Finished;
using pwm_testing::printed_by;

namespace {

// No machine that runs the tests has a PWM chip numbered 255.
constexpr uint8_t kAbsentChip = 255;

std::string line(const std::string &text) {
  return "LinuxDutyport: /dev/pwmchip255 channel 1 " + text + "\n";
}

class WaveformWithoutChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Dutyport_Waveform::has_char_device(kAbsentChip))
      GTEST_SKIP() << "this machine has chip 255";
    (void)printed_by([&] { port = std::make_unique<Dutyport_Waveform>(kAbsentChip, 1); });
  }
  std::unique_ptr<Dutyport_Waveform> port;
};

TEST_F(WaveformWithoutChannel, ChecksOfItsOwnComeBeforeTheChannel) {
  EXPECT_EQ(printed_by([&] { port->set_freq(0); }), "LinuxDutyport: freq can't be 0\n");
  bool taken = true;
  EXPECT_EQ(printed_by([&] { taken = port->set_period_and_duty_cycle(1000, 2000); }),
            line("Refused duty cycle 2000 above period 1000"));
  EXPECT_FALSE(taken);
  // Equal is within the period: past the check, on to the channel it lacks.
  EXPECT_EQ(printed_by([&] { taken = port->set_period_and_duty_cycle(1000, 1000); }),
            line("Unable to set period and duty cycle: channel not held"));
  EXPECT_FALSE(taken);
}

TEST(DutyportLines, OneEqualToThePeriodIsTaken) {
  pwm_testing::ChannelFiles files;
  files.dir().put("period", "0\n");
  const std::unique_ptr<Dutyport_Base> channel = files.open();
  bool taken = false;
  EXPECT_EQ(printed_by([&] { taken = channel->set_period_and_duty_cycle(1000, 1000); }), "");
  EXPECT_TRUE(taken);
  EXPECT_EQ(files.dir().text("period"), "1000");
  EXPECT_EQ(channel->get_duty_cycle(), 1000u);
  EXPECT_EQ(
      printed_by([&] { taken = channel->set_period_and_duty_cycle(1000, 2000); }),
      "LinuxDutyport: " + files.path("period") + " Refused duty cycle 2000 above period 1000\n");
  EXPECT_FALSE(taken);
}

// Each line is written under the stream's lock; both threads must get
// through, every line whole. An alarm ends a child that hangs.
TEST(DutyportLines, TwoThreadsPrintingBothFinish) {
  pwm_testing::ChannelFiles files;
  pwm_testing::ScratchDir scratch;
  constexpr int kLinesEach = 500;
  const Finished finished = pwm_testing::run_forked(
      [&] {
        alarm(20);
        const std::unique_ptr<Dutyport_Base> channel = files.open();
        const auto refuse_zero = [&] {
          for (int i = 0; i < kLinesEach; ++i) channel->set_freq(0);
        };
        std::thread first(refuse_zero);
        std::thread second(refuse_zero);
        first.join();
        second.join();
        return 0;
      },
      [] {}, scratch.root());
  EXPECT_EQ(finished.exit_status, 0) << "the child did not end by itself";
  std::string want;
  for (int i = 0; i < 2 * kLinesEach; ++i) want += "LinuxDutyport: freq can't be 0\n";
  EXPECT_EQ(finished.out, want);
}

}  // namespace
