// SPDX-License-Identifier: MIT
// list and get: they only read the kernel's files, so any user may run
// them, and nothing but their own lines reaches standard output.
#include <cstdio>

#include "Dutyport_Waveform.h"
#include "chardev_setter.h"
#include "commands.h"
#include "messages.h"
#include "pwm_tree.h"
#include "target.h"
#include "units.h"

namespace dutyport_tool {

namespace {

const char kListUsage[] = "usage: dutyport list";
const char kGetUsage[] = "usage: dutyport get CHIP CHANNEL";

void print_channel(unsigned channel, const ChannelState &state) {
  std::printf("  pwm%u period_ns=%u duty_cycle_ns=%u polarity=%s enabled=%d", channel,
              static_cast<unsigned>(state.period_ns), static_cast<unsigned>(state.duty_cycle_ns),
              state.inversed ? "inversed" : "normal", state.enabled ? 1 : 0);
  // For the reader, what the nanoseconds amount to.
  if (state.period_ns != 0) {
    std::printf(" (%u Hz, %s)", static_cast<unsigned>(frequency_of(state.period_ns)),
                percent_of(state.duty_cycle_ns, state.period_ns).c_str());
  }
  std::putchar('\n');
}

// The chip's line and one line for each exported channel; false when a
// channel could not be read (said on standard error).
bool print_chip(const Chip &chip) {
  std::printf("pwmchip%u device=%s npwm=%u", chip.number,
              chip.device.empty() ? "(none)" : chip.device.c_str(), chip.npwm);
  // Where set changes a channel in one call: see set_through_char_device.
  if (chip.number <= UINT8_MAX &&
      Dutyport_Waveform::has_char_device(static_cast<uint8_t>(chip.number))) {
    std::printf(" chardev=%s", char_device_path(chip.number).c_str());
  }
  std::putchar('\n');
  bool all_read = true;
  for (const unsigned channel : exported_channels(chip.number)) {
    ChannelState state;
    std::string error;
    if (read_channel(chip.number, channel, state, error)) {
      print_channel(channel, state);
    } else {
      std::fflush(stdout);
      (void)failed(error);
      all_read = false;
    }
  }
  return all_read;
}

}  // namespace

int list_command(const Arguments &arguments) {
  if (!arguments.empty()) return usage_error("list takes no arguments", kListUsage);
  std::vector<Chip> chips;
  bool missing = false;
  std::string error;
  if (!list_chips(chips, missing, error)) {
    if (missing) {
      return failed("no " + class_path() +
                    ": this kernel has no PWM class, or sysfs is not mounted here");
    }
    return failed(error);
  }
  if (chips.empty())
    return failed("no PWM chip in " + class_path() + ": no PWM driver has registered one");
  bool all_read = true;
  for (const Chip &chip : chips) all_read = print_chip(chip) && all_read;
  return all_read ? kDone : kFailed;
}

int get_command(const Arguments &arguments) {
  if (arguments.size() != 2) return usage_error("get takes CHIP and CHANNEL", kGetUsage);
  Target target;
  const int status = resolve_target(arguments[0], arguments[1], kGetUsage, target);
  if (status != kDone) return status;
  ChannelState state;
  std::string error;
  if (goes_through_char_device(target)) {
    if (!read_through_char_device(target, state, error)) return failed(error);
  } else if (!is_exported(target.chip, target.channel)) {
    return failed(channel_name(target) + " is not exported: dutyport set exports it");
  } else if (!read_channel(target.chip, target.channel, state, error)) {
    return failed(error);
  }
  std::printf("period_ns=%u\nduty_cycle_ns=%u\nfrequency_hz=%u\npolarity=%s\nenabled=%d\n",
              static_cast<unsigned>(state.period_ns), static_cast<unsigned>(state.duty_cycle_ns),
              static_cast<unsigned>(frequency_of(state.period_ns)),
              state.inversed ? "inversed" : "normal", state.enabled ? 1 : 0);
  return kDone;
}

}  // namespace dutyport_tool
