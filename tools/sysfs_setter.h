// SPDX-License-Identifier: MIT
// `dutyport set` through the kernel's PWM class in sysfs, with the library's
// Dutyport. Another back end would stand beside this one, taking the same
// plan.
#pragma once

#include "set_plan.h"
#include "target.h"

namespace dutyport_tool {

// Exports the channel, plans the request against its present state and
// applies it: a stop first, then the period and duty cycle, the polarity,
// and a start last. Gives the exit status.
int set_through_sysfs(const Target &target, const SetRequest &request);

}  // namespace dutyport_tool
