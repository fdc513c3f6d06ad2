// SPDX-License-Identifier: MIT
// CHIP and CHANNEL of the command line turned into a channel that exists,
// with every refusal in the user's terms, before anything is constructed.
#pragma once

#include <string>

#include "Dutyport_Error.h"

namespace dutyport_tool {

struct Target {
  unsigned chip = 0;
  unsigned channel = 0;
  unsigned npwm = 0;
};

// CHIP is a number, pwmchipN or a device name; CHANNEL a number below the
// chip's npwm. Gives kDone with target filled, else the status of the error
// it printed. A device name costs one listing of the class.
int resolve_target(const std::string &chip_text, const std::string &channel_text,
                   const std::string &usage_line, Target &target);

// "pwmchip0 channel 1", as messages name a channel.
std::string channel_name(const Target &target);

// "cannot read PATH: REASON" of a reason of the library's reader.
std::string cannot_read(const Dutyport_Error &error);

}  // namespace dutyport_tool
