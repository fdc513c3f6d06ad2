// SPDX-License-Identifier: MIT
// A board of chips and channels in the stand-in /sys/class/pwm, and the
// dutyport command run against it as a whole program.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "processes.h"
#include "scratch_dir.h"

namespace command_testing {

// A chip as the kernel shows it; an empty device name leaves out the link.
void add_chip(unsigned chip, const std::string &device, unsigned npwm);

struct State {
  std::string period = "0";
  std::string duty_cycle = "0";
  std::string polarity = "normal";
  std::string enable = "0";
};

// An exported channel: its folder and four attributes, each value with the
// kernel's line end.
void add_channel(unsigned chip, unsigned channel, const State &state = {});

// What the channel's attribute holds now, byte for byte.
std::string attribute(unsigned chip, unsigned channel, const std::string &name);

// Replaces the process with the command given these arguments; 127 where
// the exec fails, for a child of run_forked to return.
int exec_command(std::vector<std::string> arguments);

// Each test runs in the stand-in tree of its own namespaces, or is skipped
// with the reason where the machine gives none.
class StandInBoard : public ::testing::Test {
 protected:
  void SetUp() override;

  // Taken before any test enters the namespaces, in which an ordinary user
  // is root; a run of the whole binary in one process enters them once per
  // test.
  static inline const bool root_outside_ = geteuid() == 0;

  // pwmchip0 (pwm-gpio, 2 channels; pwm1 running 50 Hz at 7.5 %, inversed)
  // and pwmchip2 (1f00098000.pwm, 4 channels; pwm0 fresh, pwm3 stopped at
  // 1 ms with 250 us).
  static void add_board();
  // What list prints of that board.
  static inline const std::string kBoardListing =
      "pwmchip0 device=pwm-gpio npwm=2\n"
      "  pwm1 period_ns=20000000 duty_cycle_ns=1500000 polarity=inversed enabled=1 "
      "(50 Hz, 7.5%)\n"
      "pwmchip2 device=1f00098000.pwm npwm=4\n"
      "  pwm0 period_ns=0 duty_cycle_ns=0 polarity=normal enabled=0\n"
      "  pwm3 period_ns=1000000 duty_cycle_ns=250000 polarity=normal enabled=0 "
      "(1000 Hz, 25%)\n";

  pwm_testing::Finished run(std::vector<std::string> arguments) const;
  // The command as user nobody; the parent runs while_running meanwhile.
  pwm_testing::Finished run_as_nobody(
      const std::vector<std::string> &arguments,
      const std::function<void()> &while_running = [] {}) const;

  pwm_testing::ScratchDir scratch_;
};

}  // namespace command_testing
