// SPDX-License-Identifier: MIT
#include "set_arguments.h"

#include <string>

#include "arguments.h"
#include "errors.h"
#include "file_util.h"

namespace py = pybind11;

namespace dutyport_python {

dutyport::Set_Request to_set_request(const py::handle &period_ns, const py::handle &duty_cycle_ns,
                                     const py::handle &frequency_hz, const py::handle &polarity,
                                     const py::handle &enabled) {
  dutyport::Set_Request request;
  if (!period_ns.is_none() && !frequency_hz.is_none()) {
    raise_value_error("give period_ns or frequency_hz, not both");
  }
  if (!period_ns.is_none()) request.period_ns = to_u32(period_ns, "period_ns");
  if (!frequency_hz.is_none()) request.period_ns = hz_to_nsec(to_frequency(frequency_hz));
  if (!duty_cycle_ns.is_none()) request.duty_ns = to_u32(duty_cycle_ns, "duty_cycle_ns");
  if (!polarity.is_none()) request.inversed = to_inversed(polarity);
  if (!enabled.is_none()) {
    const bool on = to_bool(enabled, "enabled");
    request.enable = on;
    request.disable = !on;
  }
  return request;
}

namespace {

std::string refusal_text(dutyport::Set_Refusal refusal, const dutyport::Set_Plan &plan) {
  const std::string period = std::to_string(plan.period_ns);
  const std::string duty = std::to_string(plan.duty_ns);
  switch (refusal) {
    case dutyport::Set_Refusal::kFractionWithoutPeriod:
    case dutyport::Set_Refusal::kDutyWithoutPeriod:
      return "a duty cycle needs a period: the period is 0; give period_ns or frequency_hz";
    case dutyport::Set_Refusal::kDutyAbovePeriod:
      return "duty_cycle_ns " + duty + " is above the period " + period;
    case dutyport::Set_Refusal::kPeriodBelowDuty:
      return "period_ns " + period + " is below the duty cycle " + duty +
             "; give a duty_cycle_ns that fits it";
    case dutyport::Set_Refusal::kStartWithoutPeriod:
      return "the output cannot start with a period of 0; give period_ns or frequency_hz";
    case dutyport::Set_Refusal::kBadFraction:
    case dutyport::Set_Refusal::kNone: break;
  }
  return "refused";
}

}  // namespace

dutyport::Set_Plan plan(const dutyport::Channel_State &present,
                        const dutyport::Set_Request &request) {
  dutyport::Set_Plan planned;
  const Dutyport_Error error = dutyport::plan_set(present, request, planned);
  if (!error) return planned;
  if (planned.refusal != dutyport::Set_Refusal::kNone) {
    raise_value_error(refusal_text(planned.refusal, planned));
  }
  raise_os_error(error);
}

void check(const dutyport::Set_Outcome &outcome) {
  if (outcome.failed == dutyport::Set_Step::kNone) return;
  raise_os_error(outcome.error);
}

}  // namespace dutyport_python
