// SPDX-License-Identifier: MIT
#include "stand_in_board.h"

#include <filesystem>

#include <unistd.h>

#include "stand_in_sysfs.h"

namespace command_testing {

using pwm_testing::channel_dir;
using pwm_testing::chip_dir;
using pwm_testing::put;

void add_chip(unsigned chip, const std::string &device, unsigned npwm) {
  std::filesystem::create_directories(chip_dir(chip));
  put(chip_dir(chip) + "/export", "");
  put(chip_dir(chip) + "/unexport", "");
  put(chip_dir(chip) + "/npwm", std::to_string(npwm) + "\n");
  if (!device.empty()) {
    std::filesystem::create_symlink("../../../devices/platform/soc/" + device,
                                    chip_dir(chip) + "/device");
  }
}

void add_channel(unsigned chip, unsigned channel, const State &state) {
  const std::string dir = channel_dir(chip, channel) + "/";
  std::filesystem::create_directories(dir);
  put(dir + "period", state.period + "\n");
  put(dir + "duty_cycle", state.duty_cycle + "\n");
  put(dir + "polarity", state.polarity + "\n");
  put(dir + "enable", state.enable + "\n");
}

std::string attribute(unsigned chip, unsigned channel, const std::string &name) {
  return pwm_testing::text(channel_dir(chip, channel) + "/" + name);
}

int exec_command(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), DUTYPORT_PATH);
  std::vector<char *> args;
  args.reserve(arguments.size() + 1);
  for (std::string &argument : arguments) args.push_back(argument.data());
  args.push_back(nullptr);
  execv(args[0], args.data());
  return 127;
}

void StandInBoard::SetUp() {
  std::string why_not;
  if (!pwm_testing::enter_private_sysfs(why_not)) GTEST_SKIP() << why_not;
  std::filesystem::create_directories(pwm_testing::kPwmClass);
}

void StandInBoard::add_board() {
  add_chip(0, "pwm-gpio", 2);
  add_chip(2, "1f00098000.pwm", 4);
  add_channel(0, 1, {"20000000", "1500000", "inversed", "1"});
  add_channel(2, 0);
  add_channel(2, 3, {"1000000", "250000", "normal", "0"});
}

pwm_testing::Finished StandInBoard::run(std::vector<std::string> arguments) const {
  arguments.insert(arguments.begin(), DUTYPORT_PATH);
  return pwm_testing::run_program(arguments, {}, scratch_.root());
}

pwm_testing::Finished StandInBoard::run_as_nobody(
    const std::vector<std::string> &arguments, const std::function<void()> &while_running) const {
  return pwm_testing::run_forked(
      [&] {
        if (!pwm_testing::drop_to_nobody()) return 125;
        return exec_command(arguments);
      },
      while_running, scratch_.root());
}

}  // namespace command_testing
