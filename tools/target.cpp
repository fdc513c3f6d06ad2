// SPDX-License-Identifier: MIT
#include "target.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "Dutyport.h"
#include "Dutyport_Class.h"
#include "messages.h"

namespace dutyport_tool {

namespace {

bool all_digits(const std::string &text) {
  return !text.empty() && text.size() <= 9 &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

std::string chips_here(const std::vector<dutyport::Chip> &chips) {
  if (chips.empty()) return "there is no PWM chip in " + dutyport::class_path();
  std::string listing = "the chips are:";
  for (const dutyport::Chip &chip : chips) {
    listing += " pwmchip" + std::to_string(chip.number) + " (" +
               (chip.device.empty() ? "no device" : chip.device) + ")";
  }
  return listing;
}

// The chips, or the status of the error printed when they cannot be listed.
int chips_listed(std::vector<dutyport::Chip> &chips) {
  const Dutyport_Error error = dutyport::list_chips(chips);
  if (!error) return kDone;
  if (error.number == ENOENT || error.number == ENOTDIR) {
    return failed("no " + dutyport::class_path() +
                  ": this kernel has no PWM class, or sysfs is not mounted");
  }
  return failed("cannot list " + dutyport::class_path() + ": " + std::strerror(error.number));
}

int chip_found(const dutyport::Chip &chip, Target &target) {
  if (chip.error) return failed(cannot_read(chip.error));
  target.chip = chip.number;
  target.npwm = chip.npwm;
  return kDone;
}

int chip_by_number(unsigned number, Target &target) {
  dutyport::Chip chip;
  const Dutyport_Error error = dutyport::read_chip(number, chip);
  if (!error || chip.error) return chip_found(chip, target);
  std::vector<dutyport::Chip> chips;
  const int listed = chips_listed(chips);
  if (listed != kDone) return listed;
  return failed("no such chip: pwmchip" + std::to_string(number) + "; " + chips_here(chips));
}

int chip_by_device(const std::string &device, Target &target) {
  std::vector<dutyport::Chip> chips;
  const int listed = chips_listed(chips);
  if (listed != kDone) return listed;
  unsigned number = 0;
  const Dutyport_Error error = dutyport::match_device(chips, device.c_str(), number);
  if (error.number == ENODEV) {
    return failed("no chip of device '" + device + "'; " + chips_here(chips));
  }
  if (error.number == ENOTUNIQ) {
    std::vector<dutyport::Chip> matching;
    for (const dutyport::Chip &chip : chips) {
      if (chip.device == device) matching.push_back(chip);
    }
    return failed("more than one chip of device '" + device + "': give the chip's number; " +
                  chips_here(matching));
  }
  if (error) {
    // The library's own line says why (a number above 255).
    (void)Dutyport::find_chip(device.c_str());
    return failed("the library found no single chip of device '" + device + "'");
  }
  for (const dutyport::Chip &chip : chips) {
    if (chip.number == number && chip.device == device) return chip_found(chip, target);
  }
  return failed("the library found no single chip of device '" + device + "'");
}

int chip_from_text(const std::string &text, const std::string &usage_line, Target &target) {
  if (text.empty()) {
    return usage_error("'' is no chip: a chip is a number, pwmchipN or a device name", usage_line);
  }
  const std::string prefix = "pwmchip";
  std::string number = text;
  if (text.compare(0, prefix.size(), prefix) == 0) number = text.substr(prefix.size());
  if (!all_digits(number)) {
    if (number != text)
      return usage_error("'" + text + "' is no chip: pwmchip takes a number", usage_line);
    return chip_by_device(text, target);
  }
  const auto chip = static_cast<unsigned>(std::stoul(number));
  if (chip > dutyport::kHighestNumber)
    return failed("pwmchip" + number + ": the library drives chips 0 to 255 only");
  return chip_by_number(chip, target);
}

}  // namespace

std::string channel_name(const Target &target) {
  return "pwmchip" + std::to_string(target.chip) + " channel " + std::to_string(target.channel);
}

std::string cannot_read(const Dutyport_Error &error) {
  return "cannot read " + error.path + ": " + std::strerror(error.number);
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
  if (target.channel > dutyport::kHighestNumber) {
    return failed("channel " + channel_text + ": the library drives channels 0 to 255 only");
  }
  return kDone;
}

}  // namespace dutyport_tool
