// SPDX-License-Identifier: MIT
#include "waveform_channel.h"

#include <cerrno>
#include <string>

#include "arguments.h"
#include "errors.h"

namespace py = pybind11;

namespace dutyport_python {

namespace {

void check_last_error() {
  const Dutyport_Error error = Dutyport_Waveform::last_error();
  if (error) raise_os_error(error);
}

}  // namespace

Waveform_Channel::Waveform_Channel(unsigned chip, unsigned channel) : Channel_Base(chip, channel) {
  auto opened = std::make_unique<Dutyport_Waveform>(static_cast<uint8_t>(chip),
                                                    static_cast<uint8_t>(channel));
  if (opened->open_error() != 0) {
    Dutyport_Error error = Dutyport_Waveform::last_error();
    if (error.number != opened->open_error()) {
      error = Dutyport_Error{opened->open_error(), "", dutyport::char_device_path(chip)};
    }
    raise_os_error(error);
  }
  hold(std::move(opened));
}

dutyport::Channel_State Waveform_Channel::state() {
  const dutyport::Channel_State present = dutyport::state_of(port());
  check_last_error();
  return present;
}

uint32_t Waveform_Channel::period_ns() { return state().period_ns; }

void Waveform_Channel::set_period_ns(const py::handle &value) {
  set(value, py::none(), py::none(), py::none(), py::none());
}

uint32_t Waveform_Channel::duty_cycle_ns() { return state().duty_cycle_ns; }

void Waveform_Channel::set_duty_cycle_ns(const py::handle &value) {
  const uint32_t duty = to_u32(value, "duty_cycle_ns");
  if (!port().set_duty_cycle(duty)) check_last_error();
}

void Waveform_Channel::set_frequency_hz(const py::handle &value) {
  set(py::none(), py::none(), value, py::none(), py::none());
}

const char *Waveform_Channel::polarity() { return state().inversed ? "inversed" : "normal"; }

void Waveform_Channel::set_polarity(const py::handle &value) {
  set(py::none(), py::none(), py::none(), value, py::none());
}

bool Waveform_Channel::enabled() { return state().enabled; }

void Waveform_Channel::set_enabled(const py::handle &value) {
  set(py::none(), py::none(), py::none(), py::none(), value);
}

}  // namespace dutyport_python
