// SPDX-License-Identifier: MIT
#include "chardev_setter.h"

#include <cstring>
#include <memory>

#include "Dutyport_Waveform.h"
#include "messages.h"
#include "set_plan.h"
#include "sysfs_setter.h"

namespace dutyport_tool {

namespace {

std::string ns(uint32_t value) { return std::to_string(value) + " ns"; }

// Takes the channel, the library's lines on standard error; null after
// saying why it could not.
std::unique_ptr<Dutyport_Waveform> take(const Target &target, std::string &error) {
  const LibraryLinesOnStderr library_lines;
  auto port = std::make_unique<Dutyport_Waveform>(static_cast<uint8_t>(target.chip),
                                                  static_cast<uint8_t>(target.channel));
  if (port->open_error() == 0) return port;
  error = "cannot take " + channel_name(target) + " through " + char_device_path(target.chip) +
          ": " + std::strerror(port->open_error());
  return nullptr;
}

ChannelState state_of(Dutyport_Waveform &port) {
  const LibraryLinesOnStderr library_lines;
  ChannelState state;
  state.period_ns = port.get_period();
  state.duty_cycle_ns = port.get_duty_cycle();
  state.inversed = port.get_polarity() == Dutyport_Waveform::INVERSE;
  state.enabled = port.is_enabled();
  return state;
}

bool leaves_running(const ChannelState &present, const SetPlan &plan) {
  return plan.enable || (present.enabled && !plan.disable);
}

int apply(Dutyport_Waveform &port, const Target &target, const ChannelState &present,
          const SetPlan &plan) {
  const LibraryLinesOnStderr library_lines;
  if (plan.disable) {
    port.enable(false);
    if (port.is_enabled()) return failed("the kernel did not stop " + channel_name(target));
  }
  if (!leaves_running(present, plan)) return kDone;
  const bool inversed = plan.inversed.value_or(present.inversed);
  const Dutyport_Waveform::Waveform waveform = Dutyport_Waveform::waveform_of(
      plan.period_ns, plan.duty_ns,
      inversed ? Dutyport_Waveform::INVERSE : Dutyport_Waveform::NORMAL);
  if (port.set_waveform(waveform)) return kDone;
  return failed("the kernel refused period " + ns(plan.period_ns) + " with duty cycle " +
                ns(plan.duty_ns) + ", polarity " + (inversed ? "inversed" : "normal") + " on " +
                channel_name(target) + " through " + char_device_path(target.chip) +
                ": its driver does not take this waveform");
}

}  // namespace

std::string char_device_path(unsigned chip) { return "/dev/pwmchip" + std::to_string(chip); }

bool goes_through_char_device(const Target &target) {
  return target.chip <= UINT8_MAX &&
         Dutyport_Waveform::has_char_device(static_cast<uint8_t>(target.chip)) &&
         !is_exported(target.chip, target.channel);
}

int set_through_char_device(const Target &target, const SetRequest &request) {
  std::string error;
  std::unique_ptr<Dutyport_Waveform> port = take(target, error);
  if (!port) return failed(error);
  const ChannelState present = state_of(*port);
  SetPlan plan;
  int status = plan_set(target, present, request, plan);
  if (status != kDone) return status;
  const bool new_values = plan.write_period || plan.write_duty || plan.inversed;
  if (!leaves_running(present, plan) && new_values) {
    port.reset();
    return set_through_sysfs(target, request);
  }
  if (!request.period_note.empty()) note(request.period_note);
  status = apply(*port, target, present, plan);
  return status;
}

bool read_through_char_device(const Target &target, ChannelState &state, std::string &error) {
  std::unique_ptr<Dutyport_Waveform> port = take(target, error);
  if (!port) return false;
  state = state_of(*port);
  return true;
}

}  // namespace dutyport_tool
