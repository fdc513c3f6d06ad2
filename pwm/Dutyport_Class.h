// SPDX-License-Identifier: MIT
// The kernel's PWM class as /sys/class/pwm shows it: the chips, the state of
// a channel, and taking a channel (export) and giving it back (unexport).
// Nothing here prints; every failure comes back as a Dutyport_Error. The
// library itself finds its chips and exports its channels through these.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "Dutyport_Error.h"

namespace dutyport {

// The library addresses chips and channels with one byte each.
constexpr unsigned kHighestNumber = 255;

// "/sys/class/pwm", "/sys/class/pwm/pwmchip0", "/sys/class/pwm/pwmchip0/pwm1".
std::string class_path();
std::string chip_path(unsigned chip);
std::string channel_path(unsigned chip, unsigned channel);
// "/dev/pwmchip0".
std::string char_device_path(unsigned chip);

// The N of an entry named PREFIXN (pwmchipN, pwmN), N written as the kernel
// writes it (digits alone, no leading zero), so that paths built from N name
// this very entry. A number too large to hold stops at UINT32_MAX.
bool entry_number(const char *entry_name, const char *prefix, unsigned &number);

struct Chip {
  unsigned number = 0;
  std::string name;  // the entry, "pwmchip0"
  std::string
      device;  // the last part of the device link's target, as find_chip matches it; "" for none
  unsigned npwm = 0;
  Dutyport_Error error;  // why npwm could not be read; no error when it was
};

// Every chip, in the order of their numbers: the class listed once, each
// device link read once. A chip whose npwm cannot be read is listed with its
// own error; the result is an error only when the class cannot be listed
// (ENOENT: no /sys/class/pwm). An entry numbered past 32 bits, which the
// kernel never makes, is left out.
Dutyport_Error list_chips(std::vector<Chip> &chips);

// One chip by number; ENOENT when there is no such chip.
Dutyport_Error read_chip(unsigned number, Chip &chip);

// The number of the one chip of chips whose device is device_name: EINVAL
// for no name, ENODEV for none, ENOTUNIQ for more than one, ERANGE for one
// above 255. The texts are find_chip's lines.
Dutyport_Error match_device(const std::vector<Chip> &chips, const char *device_name,
                            unsigned &number);

// list_chips, then match_device.
Dutyport_Error find_chip(const char *device_name, unsigned &number);

// Whether /dev/pwmchip<chip> exists as a character device.
bool has_char_device(unsigned chip);

struct Channel_State {
  bool exported = false;  // in sysfs; nothing else is read when it is not
  uint32_t period_ns = 0;
  uint32_t duty_cycle_ns = 0;
  bool enabled = false;
  bool inversed = false;
};

bool is_exported(unsigned chip, unsigned channel);

// The channels of a chip exported in sysfs, in order.
Dutyport_Error exported_channels(unsigned chip, std::vector<unsigned> &channels);

// The four attributes as the kernel reads them now. A channel that is not
// exported is no error: state.exported tells.
Dutyport_Error read_channel(unsigned chip, unsigned channel, Channel_State &state);

// Where the command and the bindings drive a channel: through the chip's
// character device when it has one and sysfs does not hold the channel.
bool uses_char_device(unsigned chip, unsigned channel);

// Exports the channel when it is not, then waits until the attributes it
// writes (duty cycle, period, enable, polarity) are writable: udev hands
// them to a group one after another. An export refused with EBUSY may be
// another program's export under way, so its folder is waited for too. Both
// waits share one bound, 1 s of the monotonic clock. EACCES/EPERM: the
// export or an attribute refused (path says which); EBUSY: the folder never
// came, the channel is held elsewhere (a kernel driver, or a program through
// the character device).
Dutyport_Error export_channel(unsigned chip, unsigned channel);

// Unexports the channel; one that is not exported is left as it is.
Dutyport_Error unexport_channel(unsigned chip, unsigned channel);

}  // namespace dutyport
