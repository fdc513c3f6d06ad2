// SPDX-License-Identifier: MIT
#include "sysfs_setter.h"

#include <string>

#include "Dutyport.h"
#include "channel_access.h"
#include "messages.h"

namespace dutyport_tool {

namespace {

std::string ns(uint32_t value) { return std::to_string(value) + " ns"; }

const char *word_of(bool inversed) { return inversed ? "inversed" : "normal"; }

int write_values(Dutyport &port, const Target &target, const SetPlan &plan, bool running) {
  const bool taken = plan.write_period
                         ? port.set_period_and_duty_cycle(plan.period_ns, plan.duty_ns)
                         : port.set_duty_cycle(plan.duty_ns);
  if (taken) return kDone;
  return failed("the kernel refused period " + ns(plan.period_ns) + " with duty cycle " +
                ns(plan.duty_ns) + " on " + channel_name(target) + (running ? " (running)" : "") +
                ": its driver does not take these values");
}

int write_polarity(Dutyport &port, const Target &target, const SetPlan &plan, bool running) {
  const bool inversed = *plan.inversed;
  port.set_polarity(inversed ? Dutyport_Base::INVERSE : Dutyport_Base::NORMAL);
  if ((port.get_polarity() == Dutyport_Base::INVERSE) == inversed) return kDone;
  const std::string refused = "the kernel refused polarity " + std::string(word_of(inversed)) +
                              " on " + channel_name(target);
  if (running) {
    return failed(refused +
                  ": this kernel and driver change no polarity while the output runs; add "
                  "--disable to stop it first, and --enable to start it again");
  }
  if (plan.period_ns == 0) {
    return failed(refused + " while its period is 0 (6.1 takes a polarity only once there is a "
                            "period): give --period or --freq as well");
  }
  return failed(refused);
}

int switch_output(Dutyport &port, const Target &target, const SetPlan &plan, bool on) {
  port.enable(on);
  if (port.is_enabled() == on) return kDone;
  if (!on) return failed("the kernel did not stop " + channel_name(target));
  return failed("the kernel did not start " + channel_name(target) + " with period " +
                ns(plan.period_ns) + " and duty cycle " + ns(plan.duty_ns) +
                ": it runs only a period above 0 with a duty cycle no longer than it");
}

int apply(Dutyport &port, const Target &target, const ChannelState &present, const SetPlan &plan) {
  bool running = present.enabled;
  int status = kDone;
  if (plan.disable) {
    status = switch_output(port, target, plan, false);
    running = false;
  }
  if (status == kDone && (plan.write_period || plan.write_duty)) {
    status = write_values(port, target, plan, running);
  }
  if (status == kDone && plan.inversed) status = write_polarity(port, target, plan, running);
  if (status == kDone && plan.enable) status = switch_output(port, target, plan, true);
  return status;
}

}  // namespace

int set_through_sysfs(const Target &target, const SetRequest &request) {
  int status = make_available(target);
  if (status != kDone) return status;
  ChannelState present;
  std::string error;
  if (!read_channel(target.chip, target.channel, present, error)) return failed(error);
  SetPlan plan;
  status = plan_set(target, present, request, plan);
  if (status != kDone) return status;
  if (!request.period_note.empty()) note(request.period_note);
  const LibraryLinesOnStderr library_lines;
  Dutyport port(static_cast<uint8_t>(target.chip), static_cast<uint8_t>(target.channel));
  return apply(port, target, present, plan);
}

}  // namespace dutyport_tool
