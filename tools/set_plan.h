// SPDX-License-Identifier: MIT
// The values `dutyport set` will leave on a channel, worked out from its
// present state before anything is written, so that a request the kernel
// would refuse on some line (a duty cycle above the period, a duty cycle
// or a start without a period) is refused whole, in words, on every line.
#pragma once

#include <cstdint>
#include <optional>

#include "pwm_tree.h"
#include "set_request.h"
#include "target.h"

namespace dutyport_tool {

struct SetPlan {
  bool write_period = false;  // the period changes, so both go through set_period_and_duty_cycle
  bool write_duty = false;
  uint32_t period_ns = 0;  // as it will be, written or not
  uint32_t duty_ns = 0;
  std::optional<bool> inversed;  // only when it differs from the present polarity
  bool disable = false;          // first, and only for a running output
  bool enable = false;           // last
};

// Gives kDone with the plan, or the status of the refusal it printed.
int plan_set(const Target &target, const ChannelState &present, const SetRequest &request,
             SetPlan &plan);

}  // namespace dutyport_tool
