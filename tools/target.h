// SPDX-License-Identifier: MIT
// CHIP and CHANNEL of the command line turned into a channel that exists,
// with every refusal in the user's terms, before anything is constructed.
#pragma once

#include <string>

namespace dutyport_tool {

struct Target {
  unsigned chip = 0;
  unsigned channel = 0;
  unsigned npwm = 0;
};

// CHIP is a number, pwmchipN or a device name (found with find_chip);
// CHANNEL a number below the chip's npwm. Gives kDone with target filled,
// else the status of the error it printed.
int resolve_target(const std::string &chip_text, const std::string &channel_text,
                   const std::string &usage_line, Target &target);

// "pwmchip0 channel 1", as messages name a channel.
std::string channel_name(const Target &target);

}  // namespace dutyport_tool
