// SPDX-License-Identifier: MIT
#include "target.h"

#include <vector>

#include "Dutyport.h"
#include "messages.h"
#include "pwm_tree.h"

namespace dutyport_tool {

namespace {

// The library addresses chips and channels with one byte.
constexpr unsigned kHighestNumber = 255;

bool all_digits(const std::string &text) {
  return !text.empty() && text.size() <= 9 &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

std::string chips_here(const std::vector<Chip> &chips) {
  if (chips.empty()) return "there is no PWM chip in " + class_path();
  std::string listing = "the chips are:";
  for (const Chip &chip : chips) {
    listing += " pwmchip" + std::to_string(chip.number) + " (" +
               (chip.device.empty() ? "no device" : chip.device) + ")";
  }
  return listing;
}

// The chips, or the status of the error printed when they cannot be listed.
int chips_listed(std::vector<Chip> &chips) {
  bool missing = false;
  std::string error;
  if (list_chips(chips, missing, error)) return kDone;
  if (missing)
    return failed("no " + class_path() + ": this kernel has no PWM class, or sysfs is not mounted");
  return failed(error);
}

int chip_by_number(unsigned number, Target &target) {
  Chip chip;
  std::string error;
  if (read_chip(number, chip, error)) {
    target.chip = number;
    target.npwm = chip.npwm;
    return kDone;
  }
  std::vector<Chip> chips;
  const int listed = chips_listed(chips);
  if (listed != kDone) return listed;
  for (const Chip &present : chips) {
    if (present.number == number) return failed(error);
  }
  return failed("no such chip: pwmchip" + std::to_string(number) + "; " + chips_here(chips));
}

int chip_by_device(const std::string &device, Target &target) {
  std::vector<Chip> chips;
  const int listed = chips_listed(chips);
  if (listed != kDone) return listed;
  std::vector<Chip> matching;
  for (const Chip &chip : chips) {
    if (chip.device == device) matching.push_back(chip);
  }
  if (matching.empty()) return failed("no chip of device '" + device + "'; " + chips_here(chips));
  if (matching.size() > 1) {
    return failed("more than one chip of device '" + device + "': give the chip's number; " +
                  chips_here(matching));
  }
  int found = -1;
  {
    const LibraryLinesOnStderr library_lines;
    found = Dutyport::find_chip(device.c_str());
  }
  if (found < 0) return failed("the library found no single chip of device '" + device + "'");
  return chip_by_number(static_cast<unsigned>(found), target);
}

int chip_from_text(const std::string &text, const std::string &usage_line, Target &target) {
  const std::string prefix = "pwmchip";
  std::string number = text;
  if (text.compare(0, prefix.size(), prefix) == 0) number = text.substr(prefix.size());
  if (!all_digits(number)) {
    if (number != text)
      return usage_error("'" + text + "' is no chip: pwmchip takes a number", usage_line);
    return chip_by_device(text, target);
  }
  const auto chip = static_cast<unsigned>(std::stoul(number));
  if (chip > kHighestNumber)
    return failed("pwmchip" + number + ": the library drives chips 0 to 255 only");
  return chip_by_number(chip, target);
}

}  // namespace

std::string channel_name(const Target &target) {
  return "pwmchip" + std::to_string(target.chip) + " channel " + std::to_string(target.channel);
}

int resolve_target(const std::string &chip_text, const std::string &channel_text,
                   const std::string &usage_line, Target &target) {
  if (!all_digits(channel_text)) {
    return usage_error("'" + channel_text + "' is no channel: a channel is a number", usage_line);
  }
  const int status = chip_from_text(chip_text, usage_line, target);
  if (status != kDone) return status;
  target.channel = static_cast<unsigned>(std::stoul(channel_text));
  if (target.channel >= target.npwm) {
    return failed("pwmchip" + std::to_string(target.chip) + " has " + std::to_string(target.npwm) +
                  " channels (npwm): channel " + std::to_string(target.channel) + " is not below " +
                  std::to_string(target.npwm));
  }
  if (target.channel > kHighestNumber) {
    return failed("channel " + channel_text + ": the library drives channels 0 to 255 only");
  }
  return kDone;
}

}  // namespace dutyport_tool
