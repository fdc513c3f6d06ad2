// SPDX-License-Identifier: MIT
#include "set_plan.h"

#include <string>

#include "messages.h"
#include "units.h"

namespace dutyport_tool {

namespace {

std::string ns(uint32_t value) { return std::to_string(value) + " ns"; }

int duty_from_percent(const Target &target, const SetRequest &request, uint32_t period_ns,
                      SetPlan &plan) {
  if (period_ns == 0) {
    return failed("--duty " + request.duty_percent + " is a part of the period, and " +
                  channel_name(target) +
                  " has none yet (its period is 0): give --period or --freq");
  }
  plan.duty_ns = parse_percent(request.duty_percent, period_ns).ns;
  return kDone;
}

int check_values(const Target &target, const SetRequest &request, const SetPlan &plan) {
  if (plan.write_duty && plan.period_ns == 0) {
    return failed(channel_name(target) +
                  " has no period yet (0), and the kernel takes no duty cycle without one: give "
                  "--period or --freq with --duty");
  }
  if (plan.duty_ns <= plan.period_ns) return kDone;
  if (request.duty_ns || !request.duty_percent.empty()) {
    return failed("the duty cycle " + ns(plan.duty_ns) + " is above the period " +
                  ns(plan.period_ns) + ": the kernel takes no duty cycle longer than the period");
  }
  return failed("the period " + ns(plan.period_ns) + " is below the present duty cycle " +
                ns(plan.duty_ns) +
                ": the kernel takes no duty cycle longer than the period; give "
                "--duty as well");
}

}  // namespace

int plan_set(const Target &target, const ChannelState &present, const SetRequest &request,
             SetPlan &plan) {
  plan.write_period = request.period_ns.has_value() && *request.period_ns != present.period_ns;
  plan.period_ns = request.period_ns.value_or(present.period_ns);
  plan.duty_ns = request.duty_ns.value_or(present.duty_cycle_ns);
  if (!request.duty_percent.empty()) {
    const int status = duty_from_percent(target, request, plan.period_ns, plan);
    if (status != kDone) return status;
  }
  plan.write_duty = plan.write_period || plan.duty_ns != present.duty_cycle_ns ||
                    request.duty_ns.has_value() || !request.duty_percent.empty();
  if (plan.write_period || plan.write_duty) {
    const int status = check_values(target, request, plan);
    if (status != kDone) return status;
  }
  if (request.enable && plan.period_ns == 0) {
    return failed(channel_name(target) +
                  " cannot start with a period of 0: give --period or --freq");
  }
  if (request.inversed && *request.inversed != present.inversed) plan.inversed = request.inversed;
  // 6.1 refuses even a stop while the period is 0; a stopped output needs none.
  plan.disable = request.disable && present.enabled;
  plan.enable = request.enable;
  return kDone;
}

}  // namespace dutyport_tool
