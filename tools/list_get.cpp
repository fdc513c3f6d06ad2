// SPDX-License-Identifier: MIT
// list and get: they only read the kernel's files, so any user may run
// them, and nothing but their own lines reaches standard output.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Dutyport_Class.h"
#include "Dutyport_Set.h"
#include "Dutyport_Waveform.h"
#include "commands.h"
#include "messages.h"
#include "target.h"
#include "units.h"

namespace dutyport_tool {

namespace {

const char kListUsage[] = "usage: dutyport list";
const char kGetUsage[] = "usage: dutyport get CHIP CHANNEL";

void print_channel(unsigned channel, const dutyport::Channel_State &state) {
  std::printf("  pwm%u period_ns=%u duty_cycle_ns=%u polarity=%s enabled=%d", channel,
              static_cast<unsigned>(state.period_ns), static_cast<unsigned>(state.duty_cycle_ns),
              polarity_word(state.inversed), state.enabled ? 1 : 0);
  // For the reader, what the nanoseconds amount to.
  if (state.period_ns != 0) {
    std::printf(" (%u Hz, %s)", static_cast<unsigned>(frequency_of(state.period_ns)),
                percent_of(state.duty_cycle_ns, state.period_ns).c_str());
  }
  std::putchar('\n');
}

// The chip's line and one line for each exported channel; false when the
// chip or a channel could not be read (said on standard error). A chip
// whose npwm cannot be read is said alone: the others are listed all the
// same.
bool print_chip(const dutyport::Chip &chip) {
  if (chip.error) {
    (void)failed(cannot_read(chip.error));
    return false;
  }
  std::printf("pwmchip%u device=%s npwm=%u", chip.number,
              chip.device.empty() ? "(none)" : chip.device.c_str(), chip.npwm);
  // Where set changes a channel in one call.
  if (chip.number <= dutyport::kHighestNumber && dutyport::has_char_device(chip.number)) {
    std::printf(" chardev=%s", dutyport::char_device_path(chip.number).c_str());
  }
  std::putchar('\n');
  std::vector<unsigned> channels;
  (void)dutyport::exported_channels(chip.number, channels);
  bool all_read = true;
  for (const unsigned channel : channels) {
    dutyport::Channel_State state;
    const Dutyport_Error error = dutyport::read_channel(chip.number, channel, state);
    if (!error) {
      print_channel(channel, state);
    } else {
      (void)failed(cannot_read(error));
      all_read = false;
    }
  }
  return all_read;
}

// Through the chip's device the channel is taken for a moment, and the
// state is what the library holds of it. Where the device is refused,
// sysfs is read instead.
int read_through_char_device(const Target &target, dutyport::Channel_State &state) {
  const auto port = std::make_unique<Dutyport_Waveform>(static_cast<uint8_t>(target.chip),
                                                        static_cast<uint8_t>(target.channel));
  const int error = port->open_error();
  if (error == 0) {
    state = dutyport::state_of(*port);
    return kDone;
  }
  const std::string device = dutyport::char_device_path(target.chip);
  if (error != EACCES && error != EPERM && error != EBUSY) {
    return failed("cannot take " + channel_name(target) + " through " + device + ": " +
                  std::strerror(error));
  }
  // Refused the device, the channel may be read in sysfs: there it is
  // busy while another run exports it.
  const Dutyport_Error read = dutyport::read_channel(target.chip, target.channel, state);
  if (read) return failed(cannot_read(read));
  if (state.exported) return kDone;
  const std::string refused = "cannot read " + channel_name(target) + ": " + device +
                              " refused it (" + std::strerror(error) +
                              ") and sysfs has not exported it";
  if (error == EBUSY) return failed(refused + ": another program holds it through " + device);
  return failed(refused + ": 'dutyport set' exports it; or " + permission_advice());
}

}  // namespace

int list_command(const Arguments &arguments) {
  if (!arguments.empty()) {
    return usage_error(extra_argument(arguments[0], "list takes no arguments"), kListUsage);
  }
  std::vector<dutyport::Chip> chips;
  const Dutyport_Error error = dutyport::list_chips(chips);
  if (error.number == ENOENT || error.number == ENOTDIR) {
    return failed("no " + dutyport::class_path() +
                  ": this kernel has no PWM class, or sysfs is not mounted here");
  }
  if (error) {
    return failed("cannot list " + dutyport::class_path() + ": " + std::strerror(error.number));
  }
  if (chips.empty()) {
    return failed("no PWM chip in " + dutyport::class_path() +
                  ": no PWM driver has registered one");
  }
  bool all_read = true;
  for (const dutyport::Chip &chip : chips) all_read = print_chip(chip) && all_read;
  return all_read ? kDone : kFailed;
}

int get_command(const Arguments &arguments) {
  if (arguments.size() > 2) {
    return usage_error(extra_argument(arguments[2], "get takes CHIP and CHANNEL"), kGetUsage);
  }
  if (arguments.size() != 2) return usage_error("get takes CHIP and CHANNEL", kGetUsage);
  Target target;
  int status = resolve_target(arguments[0], arguments[1], kGetUsage, target);
  if (status != kDone) return status;
  dutyport::Channel_State state;
  if (dutyport::uses_char_device(target.chip, target.channel)) {
    status = read_through_char_device(target, state);
    if (status != kDone) return status;
  } else {
    const Dutyport_Error error = dutyport::read_channel(target.chip, target.channel, state);
    if (error) return failed(cannot_read(error));
    if (!state.exported) {
      return failed(channel_name(target) + " is not exported: dutyport set exports it");
    }
  }
  std::printf("period_ns=%u\nduty_cycle_ns=%u\nfrequency_hz=%u\npolarity=%s\nenabled=%d\n",
              static_cast<unsigned>(state.period_ns), static_cast<unsigned>(state.duty_cycle_ns),
              static_cast<unsigned>(frequency_of(state.period_ns)), polarity_word(state.inversed),
              state.enabled ? 1 : 0);
  return kDone;
}

}  // namespace dutyport_tool
