// SPDX-License-Identifier: MIT
// What the kernel shows under /sys/class/pwm, read straight from its
// attribute files: the chips with their devices and channel counts, and the
// state of an exported channel. Nothing here writes or prints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dutyport_tool {

struct Chip {
  unsigned number = 0;
  std::string device;  // the last part of the device link, as find_chip matches it
  unsigned npwm = 0;
};

struct ChannelState {
  uint32_t period_ns = 0;
  uint32_t duty_cycle_ns = 0;
  bool inversed = false;
  bool enabled = false;
};

std::string class_path();
std::string chip_path(unsigned chip);
std::string channel_path(unsigned chip, unsigned channel);

// The chips in the order of their numbers; false with the reason when the
// class folder cannot be listed (missing set when it does not exist).
bool list_chips(std::vector<Chip> &chips, bool &missing, std::string &error);

// Whether pwmchip<chip> is there, and its npwm when it is.
bool read_chip(unsigned chip, Chip &found, std::string &error);

// The exported channels of a chip, in order.
std::vector<unsigned> exported_channels(unsigned chip);

bool is_exported(unsigned chip, unsigned channel);

// The four attributes, read now; false with the file and reason otherwise.
bool read_channel(unsigned chip, unsigned channel, ChannelState &state, std::string &error);

}  // namespace dutyport_tool
