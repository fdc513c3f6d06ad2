// SPDX-License-Identifier: MIT
// set: the channel resolved, taken (sysfs export, or the chip's character
// device), its present state read, the library's plan made of the request
// and applied, and each refusal or failure said in the command's words.
#include <cerrno>
#include <cstring>
#include <memory>

#include "Dutyport.h"
#include "Dutyport_Class.h"
#include "Dutyport_Set.h"
#include "Dutyport_Waveform.h"
#include "commands.h"
#include "messages.h"
#include "set_request.h"
#include "target.h"
#include "units.h"

namespace dutyport_tool {

namespace {

using dutyport::Set_Outcome;
using dutyport::Set_Plan;
using dutyport::Set_Refusal;
using dutyport::Set_Step;

dutyport::Set_Request library_request(const SetRequest &request) {
  dutyport::Set_Request asked;
  asked.period_ns = request.period_ns;
  asked.duty_ns = request.duty_ns;
  if (!request.duty_percent.empty()) {
    const Percent percent = parse_percent_parts(request.duty_percent);
    asked.duty_fraction = dutyport::Duty_Fraction{percent.parts, percent.whole};
  }
  asked.inversed = request.inversed;
  asked.disable = request.disable;
  asked.enable = request.enable;
  return asked;
}

// Why the plan was refused, in the command's options.
int refused(const Target &target, const SetRequest &request, const Set_Plan &plan) {
  const std::string channel = channel_name(target);
  switch (plan.refusal) {
    case Set_Refusal::kFractionWithoutPeriod:
      return failed("--duty " + request.duty_percent + " is a part of the period, and " + channel +
                    " has none yet (its period is 0): give --period or --freq");
    case Set_Refusal::kDutyWithoutPeriod:
      return failed(channel +
                    " has no period yet (0), and the kernel takes no duty cycle without one: "
                    "give --period or --freq with --duty");
    case Set_Refusal::kDutyAbovePeriod:
      return failed("the duty cycle " + ns(plan.duty_ns) + " is above the period " +
                    ns(plan.period_ns) + ": the kernel takes no duty cycle longer than the period");
    case Set_Refusal::kPeriodBelowDuty:
      return failed("the period " + ns(plan.period_ns) + " is below the present duty cycle " +
                    ns(plan.duty_ns) +
                    ": the kernel takes no duty cycle longer than the period; give --duty as well");
    case Set_Refusal::kStartWithoutPeriod:
      return failed(channel + " cannot start with a period of 0: give --period or --freq");
    default: return failed("the library refused the request for " + channel);
  }
}

// Whether the kernel answered the value itself, rather than the machine
// refusing the command a file (descriptors, memory, permission).
bool kernel_refused(int error) {
  switch (error) {
    case EMFILE:
    case ENFILE:
    case ENOMEM:
    case ENOBUFS:
    case EACCES:
    case EPERM:
    case ENOENT:
    case ENOTDIR:
    case EROFS: return false;
    default: return true;
  }
}

int cannot(const std::string &what, const Dutyport_Error &error) {
  return failed("cannot " + what + ": " + std::strerror(error.number));
}

int stop_or_start_failed(const Target &target, const Set_Plan &plan, const Set_Outcome &outcome) {
  const bool start = outcome.failed == Set_Step::kStart;
  if (!kernel_refused(outcome.error.number)) {
    return cannot((start ? "start " : "stop ") + channel_name(target), outcome.error);
  }
  if (!start) return failed("the kernel did not stop " + channel_name(target));
  return failed("the kernel did not start " + channel_name(target) + " with period " +
                ns(plan.period_ns) + " and duty cycle " + ns(plan.duty_ns) +
                ": it runs only a period above 0 with a duty cycle no longer than it");
}

int polarity_failed(const Target &target, const Set_Plan &plan, const Set_Outcome &outcome) {
  const bool inversed = *plan.inversed;
  if (!kernel_refused(outcome.error.number)) {
    return cannot(
        std::string("set polarity ") + polarity_word(inversed) + " on " + channel_name(target),
        outcome.error);
  }
  const std::string refused = "the kernel refused polarity " +
                              std::string(polarity_word(inversed)) + " on " + channel_name(target);
  if (outcome.running) {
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

int sysfs_failed(const Target &target, const Set_Plan &plan, const Set_Outcome &outcome) {
  switch (outcome.failed) {
    case Set_Step::kNone: return kDone;
    case Set_Step::kValues:
      if (!kernel_refused(outcome.error.number)) {
        return cannot("set period " + ns(plan.period_ns) + " with duty cycle " + ns(plan.duty_ns) +
                          " on " + channel_name(target),
                      outcome.error);
      }
      return failed("the kernel refused period " + ns(plan.period_ns) + " with duty cycle " +
                    ns(plan.duty_ns) + " on " + channel_name(target) +
                    (outcome.running ? " (running)" : "") +
                    ": its driver does not take these values");
    case Set_Step::kPolarity: return polarity_failed(target, plan, outcome);
    default: return stop_or_start_failed(target, plan, outcome);
  }
}

int export_failed(const Target &target, const Dutyport_Error &error) {
  const std::string channel = channel_name(target);
  const bool on_export = error.path == dutyport::chip_path(target.chip) + "/export";
  if (error.number == EACCES || error.number == EPERM) {
    return failed("no permission to write " + error.path + ": " + permission_advice());
  }
  if (on_export && error.number == EBUSY) {
    if (dutyport::has_char_device(target.chip)) {
      return failed(channel +
                    " is held elsewhere (EBUSY): by a kernel driver (in the device "
                    "tree, or a driver such as pwm-fan or pwm-backlight), or by a "
                    "program through " +
                    dutyport::char_device_path(target.chip) + "; it must let it go first");
    }
    return failed(channel +
                  " is held by a kernel driver (EBUSY): a device that uses it (in the device "
                  "tree, or a driver such as pwm-fan or pwm-backlight) must let it go first");
  }
  if (on_export) {
    return failed("the kernel refused to export " + channel + " through " + error.path + ": " +
                  std::strerror(error.number));
  }
  return failed("cannot use " + error.path + ": " + std::strerror(error.number));
}

int set_through_sysfs(const Target &target, const SetRequest &request) {
  const Dutyport_Error exported = dutyport::export_channel(target.chip, target.channel);
  if (exported) return export_failed(target, exported);
  dutyport::Channel_State present;
  const Dutyport_Error read = dutyport::read_channel(target.chip, target.channel, present);
  if (read) return failed(cannot_read(read));
  Set_Plan plan;
  if (dutyport::plan_set(present, library_request(request), plan)) {
    return refused(target, request, plan);
  }
  if (!request.period_note.empty()) note(request.period_note);
  Dutyport port(static_cast<uint8_t>(target.chip), static_cast<uint8_t>(target.channel));
  return sysfs_failed(target, plan, dutyport::apply_set(port, present, plan));
}

// The device refused with no permission to it (while export may be
// granted), or busy: another holder, or sysfs exporting the channel at this
// moment. sysfs may take the channel all the same, or says why not.
bool sysfs_may_take(int error) { return error == EACCES || error == EPERM || error == EBUSY; }

// The device gives a channel to one holder at a time; a channel exported
// in sysfs stays with sysfs (see dutyport::uses_char_device).
int set_through_char_device(const Target &target, const SetRequest &request) {
  auto port = std::make_unique<Dutyport_Waveform>(static_cast<uint8_t>(target.chip),
                                                  static_cast<uint8_t>(target.channel));
  if (port->open_error() != 0) {
    const int error = port->open_error();
    if (!sysfs_may_take(error)) {
      return failed("cannot take " + channel_name(target) + " through " +
                    dutyport::char_device_path(target.chip) + ": " + std::strerror(error));
    }
    port.reset();
    note(dutyport::char_device_path(target.chip) + " refused " + channel_name(target) + " (" +
         std::strerror(error) + "): setting it through sysfs instead, where it stays exported");
    return set_through_sysfs(target, request);
  }
  const dutyport::Channel_State present = dutyport::state_of(*port);
  Set_Plan plan;
  if (dutyport::plan_set(present, library_request(request), plan)) {
    return refused(target, request, plan);
  }
  // The device keeps nothing for a stopped output; sysfs keeps the values.
  if (dutyport::needs_sysfs(present, plan)) {
    port.reset();
    return set_through_sysfs(target, request);
  }
  if (!request.period_note.empty()) note(request.period_note);
  const Set_Outcome outcome = dutyport::apply_set(*port, present, plan);
  if (outcome.failed == Set_Step::kNone) return kDone;
  if (outcome.failed == Set_Step::kStop) return stop_or_start_failed(target, plan, outcome);
  const bool inversed = plan.inversed.value_or(present.inversed);
  if (!kernel_refused(outcome.error.number)) {
    return cannot("set period " + ns(plan.period_ns) + " with duty cycle " + ns(plan.duty_ns) +
                      " on " + channel_name(target),
                  outcome.error);
  }
  return failed("the kernel refused period " + ns(plan.period_ns) + " with duty cycle " +
                ns(plan.duty_ns) + ", polarity " + polarity_word(inversed) + " on " +
                channel_name(target) + " through " + dutyport::char_device_path(target.chip) +
                ": its driver does not take this waveform");
}

}  // namespace

int set_command(const Arguments &arguments) {
  std::vector<std::string> positional;
  SetRequest request;
  const int status = parse_set_arguments(arguments, positional, request);
  if (status != kDone) return status;
  return set_channel(positional[0], positional[1], request);
}

int set_channel(const std::string &chip_text, const std::string &channel_text,
                const SetRequest &request) {
  Target target;
  const int status = resolve_target(chip_text, channel_text, kSetUsage, target);
  if (status != kDone) return status;
  if (dutyport::uses_char_device(target.chip, target.channel)) {
    return set_through_char_device(target, request);
  }
  return set_through_sysfs(target, request);
}

}  // namespace dutyport_tool
