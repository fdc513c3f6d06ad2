// SPDX-License-Identifier: MIT
// A change of a channel's period, duty cycle, polarity and state in the one
// order every kernel line takes: a stop first, then the period and duty
// cycle together, the polarity, and a start last. What any line would
// refuse (a duty cycle above the period, a duty cycle or a start without a
// period) is refused before anything is written. The same plan drives a
// Dutyport (sysfs) and a Dutyport_Waveform (the character device).
#pragma once

#include <stdint.h>

#include <optional>

#include "Dutyport.h"
#include "Dutyport_Class.h"
#include "Dutyport_Error.h"
#include "Dutyport_Waveform.h"

namespace dutyport {

// parts / whole of a period, rounded to the nearest nanosecond (halves up);
// whole from 1 to 2^32.
struct Duty_Fraction {
  uint64_t parts = 0;
  uint64_t whole = 1;
};

// Every field left empty keeps the present value.
struct Set_Request {
  std::optional<uint32_t> period_ns;
  std::optional<uint32_t> duty_ns;
  // A part of the period being set, else of the present one; not with duty_ns.
  std::optional<Duty_Fraction> duty_fraction;
  std::optional<bool> inversed;
  // Both together stop the output, change it and start it again.
  bool disable = false;
  bool enable = false;
};

enum class Set_Refusal {
  kNone,
  kFractionWithoutPeriod,  // duty_fraction, and no period given or present
  kDutyWithoutPeriod,      // a duty cycle to write, and the period is 0
  kDutyAbovePeriod,        // the duty cycle asked for is above the period
  kPeriodBelowDuty,        // the period asked for is below the present duty cycle
  kStartWithoutPeriod,     // enable, and the period is 0
  kBadFraction,            // duty_fraction with whole 0 or above 2^32, or with duty_ns
};

struct Set_Plan {
  bool write_period = false;  // the period changes: both go through set_period_and_duty_cycle
  bool write_duty = false;
  uint32_t period_ns = 0;  // as it will be, written or not
  uint32_t duty_ns = 0;
  std::optional<bool> inversed;  // only when it differs from the present polarity
  bool disable = false;          // first, and only for a running output
  bool enable = false;           // last
  Set_Refusal refusal = Set_Refusal::kNone;
};

// The plan of request against present; EINVAL with plan.refusal set when
// it is refused.
Dutyport_Error plan_set(const Channel_State &present, const Set_Request &request, Set_Plan &plan);

enum class Set_Step { kNone, kStop, kValues, kPolarity, kStart };

struct Set_Outcome {
  Set_Step failed = Set_Step::kNone;  // kNone: every step was taken
  bool running = false;               // whether the output ran when that step failed
  Dutyport_Error error;
};

// Applies the plan step by step, each checked by reading back, stopping at
// the first that is not taken.
Set_Outcome apply_set(Dutyport_Base &port, const Channel_State &present, const Set_Plan &plan);
// On the device a change that leaves the output running is one call.
Set_Outcome apply_set(Dutyport_Waveform &port, const Channel_State &present, const Set_Plan &plan);

// Whether the output runs after the plan.
bool leaves_running(const Channel_State &present, const Set_Plan &plan);
// The device keeps nothing for a stopped output: a plan that leaves it
// stopped, with new values or by stopping it, goes through sysfs, which
// keeps the values for a later start.
bool needs_sysfs(const Channel_State &present, const Set_Plan &plan);

// What a Dutyport_Waveform holds, as a state (exported stays false).
Channel_State state_of(Dutyport_Waveform &port);

}  // namespace dutyport
