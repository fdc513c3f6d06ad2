// SPDX-License-Identifier: MIT
#include "Dutyport_Set.h"

#include <cerrno>

#include "diagnostic.h"

using dutyport_internal::formatted;

namespace dutyport {

namespace {

// plan_set refuses a larger whole, and part_of relies on that bound for its 64-bit product.
constexpr uint64_t kMostWhole = uint64_t{1} << 32;

// numerator / denominator to the nearest whole number, halves up.
uint64_t rounded_quotient(uint64_t numerator, uint64_t denominator) {
  const uint64_t quotient = numerator / denominator;
  const uint64_t remainder = numerator % denominator;
  // Comparing with what is left of the denominator avoids doubling the remainder, which could
  // overflow. For 7 / 2 the quotient is 3 and the remainder 1; 1 >= 2 - 1, so the result is 4.
  return remainder >= denominator - remainder ? quotient + 1 : quotient;
}

// The fraction of the period; a result above 32 bits stops at their most,
// which is above every period and so refused as such.
uint32_t part_of(const Duty_Fraction &fraction, uint32_t period_ns) {
  // Whole periods are split off first because parts may use all 64 bits, and parts * period_ns
  // would overflow. For 3/2 of 1000 ns this gives 1 whole period and a rest of 1, so 1000 + 500 =
  // 1500 ns, which check_values then refuses as above the period.
  const uint64_t whole_periods = fraction.parts / fraction.whole;
  const uint64_t rest = fraction.parts % fraction.whole;
  // rest < whole <= 2^32 and period < 2^32: no overflow.
  const uint64_t rest_ns = rounded_quotient(rest * period_ns, fraction.whole);
  // This has to come before the multiplication below: with both factors under 2^32, the product
  // plus rest_ns still fits in 64 bits.
  if (whole_periods > UINT32_MAX) return UINT32_MAX;
  const uint64_t ns = whole_periods * period_ns + rest_ns;
  return ns > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ns);
}

// Sets the refusal in the plan and builds the matching error together, so that the two agree. The
// plan's other fields keep what was worked out so far; a refused plan is not one to apply.
Dutyport_Error refused(Set_Plan &plan, Set_Refusal refusal, const std::string &text) {
  plan.refusal = refusal;
  return Dutyport_Error{EINVAL, text, ""};
}

Dutyport_Error check_values(const Set_Request &request, Set_Plan &plan) {
  // The zero period is tested first: a duty cycle of 0 would pass the comparison below, and a
  // larger one would be reported as above the period instead of as lacking one.
  if (plan.write_duty && plan.period_ns == 0) {
    return refused(plan, Set_Refusal::kDutyWithoutPeriod,
                   formatted("Refused duty cycle %u ns without a period (0)",
                             static_cast<unsigned>(plan.duty_ns)));
  }
  if (plan.duty_ns <= plan.period_ns) return {};
  // The same clash is named after the value the caller gave. With 1000 ns and 800 ns present, a
  // request for a period of 500 ns alone is kPeriodBelowDuty; if it also asks for a duty cycle of
  // 800 ns, it is kDutyAbovePeriod.
  if (request.duty_ns || request.duty_fraction) {
    return refused(
        plan, Set_Refusal::kDutyAbovePeriod,
        formatted("Refused duty cycle %u ns above period %u ns",
                  static_cast<unsigned>(plan.duty_ns), static_cast<unsigned>(plan.period_ns)));
  }
  return refused(
      plan, Set_Refusal::kPeriodBelowDuty,
      formatted("Refused period %u ns below the present duty cycle %u ns",
                static_cast<unsigned>(plan.period_ns), static_cast<unsigned>(plan.duty_ns)));
}

}  // namespace

Dutyport_Error plan_set(const Channel_State &present, const Set_Request &request, Set_Plan &plan) {
  // A plan object used before must not carry a step or a refusal over from the earlier request.
  plan = Set_Plan{};
  plan.write_period = request.period_ns.has_value() && *request.period_ns != present.period_ns;
  plan.period_ns = request.period_ns.value_or(present.period_ns);
  plan.duty_ns = request.duty_ns.value_or(present.duty_cycle_ns);
  if (request.duty_fraction) {
    const Duty_Fraction &fraction = *request.duty_fraction;
    // whole is checked here because part_of divides by it.
    if (fraction.whole == 0 || fraction.whole > kMostWhole || request.duty_ns) {
      return refused(plan, Set_Refusal::kBadFraction, "Refused duty cycle fraction");
    }
    if (plan.period_ns == 0) {
      return refused(plan, Set_Refusal::kFractionWithoutPeriod,
                     "Refused duty cycle as a part of a period of 0");
    }
    plan.duty_ns = part_of(fraction, plan.period_ns);
  }
  // A changed period always takes the duty cycle along, even one nobody asked to change. A duty
  // cycle named in the request is written even when it equals the present one, while a period
  // equal to the present one is not.
  plan.write_duty = plan.write_period || plan.duty_ns != present.duty_cycle_ns ||
                    request.duty_ns.has_value() || request.duty_fraction.has_value();
  if (plan.write_period || plan.write_duty) {
    Dutyport_Error error = check_values(request, plan);
    if (error) return error;
  }
  // Needed beside check_values, which is skipped when nothing is to be written, as for a bare
  // start on a channel whose period is still 0.
  if (request.enable && plan.period_ns == 0) {
    return refused(plan, Set_Refusal::kStartWithoutPeriod, "Refused start with a period of 0");
  }
  // Presence alone means "write it" to apply_set and needs_sysfs, so a polarity that is already
  // right stays out of the plan.
  if (request.inversed && *request.inversed != present.inversed) plan.inversed = request.inversed;
  // 6.1 refuses even a stop while the period is 0; a stopped output needs none.
  plan.disable = request.disable && present.enabled;
  plan.enable = request.enable;
  return {};
}

bool leaves_running(const Channel_State &present, const Set_Plan &plan) {
  // enable is looked at first because the start is the last step: a stop and start in one plan
  // ends running.
  return plan.enable || (present.enabled && !plan.disable);
}

// A stop on the device is a period of 0, after which the values live
// nowhere once the holder lets go: sysfs stops with enable and keeps them.
bool needs_sysfs(const Channel_State &present, const Set_Plan &plan) {
  // plan.inversed is tested for holding a value, not for the value, so a change back to normal
  // counts too.
  const bool new_values = plan.write_period || plan.write_duty || plan.inversed;
  return !leaves_running(present, plan) && (new_values || plan.disable);
}

namespace {

Set_Outcome failure(Set_Step step, bool running, Dutyport_Error error) {
  Set_Outcome outcome;
  outcome.failed = step;
  outcome.running = running;
  outcome.error = std::move(error);
  return outcome;
}

// The first reason of the two, else the kernel's silence in words.
Dutyport_Error first_of(Dutyport_Error written, Dutyport_Error read_back,
                        const std::string &not_kept) {
  if (written) return written;
  if (read_back) return read_back;
  return Dutyport_Error{EIO, not_kept, ""};
}

// enable() returns nothing, so the state read back decides. An error from the write is dropped
// when the output is nevertheless in the state asked for.
template <typename Port>
bool switched(Port &port, bool on, Dutyport_Error &error) {
  port.enable(on);
  // Copied before the read-back, since is_enabled() of a Dutyport_Waveform clears the record.
  const Dutyport_Error written = Port::last_error();
  const bool now_on = port.is_enabled();
  if (now_on == on) return true;
  error = first_of(written, Port::last_error(),
                   on ? "The output did not start" : "The output did not stop");
  return false;
}

}  // namespace

Set_Outcome apply_set(Dutyport_Base &port, const Channel_State &present, const Set_Plan &plan) {
  // Follows the output through the steps, so that a failure after the stop reports it as not
  // running.
  bool running = present.enabled;
  Dutyport_Error error;
  if (plan.disable) {
    if (!switched(port, false, error)) return failure(Set_Step::kStop, running, error);
    running = false;
  }
  if (plan.write_period || plan.write_duty) {
    const bool taken = plan.write_period
                           ? port.set_period_and_duty_cycle(plan.period_ns, plan.duty_ns)
                           : port.set_duty_cycle(plan.duty_ns);
    if (!taken) {
      return failure(Set_Step::kValues, running,
                     first_of(Dutyport_Base::last_error(), {}, "The values were not taken"));
    }
  }
  if (plan.inversed) {
    const bool inversed = *plan.inversed;
    port.set_polarity(inversed ? Dutyport_Base::INVERSE : Dutyport_Base::NORMAL);
    const Dutyport_Error written = Dutyport_Base::last_error();
    const bool now_inversed = port.get_polarity() == Dutyport_Base::INVERSE;
    if (now_inversed != inversed) {
      return failure(Set_Step::kPolarity, running,
                     first_of(written, Dutyport_Base::last_error(),
                              inversed ? "The polarity reads back normal"
                                       : "The polarity reads back inversed"));
    }
  }
  if (plan.enable && !switched(port, true, error)) {
    return failure(Set_Step::kStart, running, error);
  }
  return Set_Outcome{};
}

Set_Outcome apply_set(Dutyport_Waveform &port, const Channel_State &present, const Set_Plan &plan) {
  Dutyport_Error error;
  if (plan.disable && !switched(port, false, error)) {
    return failure(Set_Step::kStop, present.enabled, error);
  }
  // set_waveform with a period above 0 would start the output, so nothing more is sent for one
  // that stays off. New values in such a plan are not written here; needs_sysfs tells the caller
  // of that case beforehand.
  if (!leaves_running(present, plan)) return Set_Outcome{};
  const bool inversed = plan.inversed.value_or(present.inversed);
  // The plan holds the period and duty cycle as they will be, changed or not, so this one waveform
  // covers the values, the polarity and the start.
  const Dutyport_Waveform::Waveform waveform = Dutyport_Waveform::waveform_of(
      plan.period_ns, plan.duty_ns,
      inversed ? Dutyport_Waveform::INVERSE : Dutyport_Waveform::NORMAL);
  if (port.set_waveform(waveform)) return Set_Outcome{};
  return failure(Set_Step::kValues, present.enabled && !plan.disable,
                 first_of(Dutyport_Waveform::last_error(), {}, "The waveform was not taken"));
}

// The period, duty cycle and polarity come from the settings the object keeps, as asked for; only
// is_enabled() asks the device.
Channel_State state_of(Dutyport_Waveform &port) {
  Channel_State state;
  state.period_ns = port.get_period();
  state.duty_cycle_ns = port.get_duty_cycle();
  state.inversed = port.get_polarity() == Dutyport_Waveform::INVERSE;
  state.enabled = port.is_enabled();
  return state;
}

}  // namespace dutyport
