// SPDX-License-Identifier: MIT
// `dutyport set` and `get` through the chip's character device,
// /dev/pwmchipN, where the kernel gives one: a change of period, duty cycle
// and polarity that leaves the output running is one call, so the output
// never runs on half of it. The kernel gives a channel to sysfs or to the
// device, not both, so a channel exported in sysfs stays with sysfs.
#pragma once

#include <string>

#include "pwm_tree.h"
#include "set_request.h"
#include "target.h"

namespace dutyport_tool {

// The chip has the device and sysfs does not hold the channel.
bool goes_through_char_device(const Target &target);

// "/dev/pwmchip0".
std::string char_device_path(unsigned chip);

// Takes the channel on the device, plans the request against what runs
// and applies it: a stop first when asked, then the whole waveform in one
// call. A request that leaves the output stopped with new values goes to
// sysfs, which keeps them for a later start; the device keeps none for a
// stopped output. Gives the exit status.
int set_through_char_device(const Target &target, const SetRequest &request);

// What runs on the channel, read through the device; false with the
// reason otherwise.
bool read_through_char_device(const Target &target, ChannelState &state, std::string &error);

}  // namespace dutyport_tool
