// SPDX-License-Identifier: MIT
// The simulated chip as the udev guest sees it through the PWM class, and
// the few direct steps around the object under test.
#pragma once

#include <cstdint>
#include <string>

constexpr uint32_t kPeriodNs = 20000000;
// The attributes of a channel that the rule gives to the group pwm.
inline const char *const kChannelAttributes[] = {"period", "duty_cycle", "enable", "polarity"};

struct Chip {
  unsigned number;
  std::string folder;  // /sys/class/pwm/pwmchipN; empty when not found
  std::string channel(unsigned channel, const std::string &attribute = "") const;
};

// Through Dutyport::find_chip, as a host finds it.
Chip chip_named(const char *name);

bool run_command(const std::string &command);
// Until udevd's queue is empty.
bool settle();
bool unexport(const Chip &chip, unsigned channel);

// Owned by the group pwm and writable by it.
bool given_to_group(const std::string &path);
// Still root's group, as the kernel made it.
bool left_to_root(const std::string &path);

// The constructor's line when it cannot open the duty cycle.
std::string refused_line(const Chip &chip, unsigned channel, const char *why);
