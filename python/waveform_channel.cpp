// SPDX-License-Identifier: MIT
#include "waveform_channel.h"

#include <cerrno>
#include <string>

#include "Dutyport_Set.h"
#include "arguments.h"
#include "errors.h"
#include "file_util.h"
#include "set_arguments.h"

namespace py = pybind11;

namespace dutyport_python {

namespace {

void check_last_error() {
  const Dutyport_Error error = Dutyport_Waveform::last_error();
  if (error) raise_os_error(error);
}

}  // namespace

Waveform_Channel::Waveform_Channel(unsigned chip, unsigned channel)
    : _chip(chip), _channel(channel) {
  auto port = std::make_unique<Dutyport_Waveform>(static_cast<uint8_t>(chip),
                                                  static_cast<uint8_t>(channel));
  if (port->open_error() != 0) {
    Dutyport_Error error = Dutyport_Waveform::last_error();
    if (error.number != port->open_error()) {
      error = Dutyport_Error{port->open_error(), "", dutyport::char_device_path(chip)};
    }
    raise_os_error(error);
  }
  _port = std::move(port);
}

Dutyport_Waveform &Waveform_Channel::port() {
  if (!_port) raise_value_error("I/O operation on a closed channel");
  return *_port;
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

uint32_t Waveform_Channel::frequency_hz() {
  const uint32_t period = period_ns();
  return period == 0 ? 0 : nsec_to_hz(period);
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

void Waveform_Channel::set(const py::handle &period_ns, const py::handle &duty_cycle_ns,
                           const py::handle &frequency_hz, const py::handle &polarity,
                           const py::handle &enabled) {
  const dutyport::Set_Request request =
      to_set_request(period_ns, duty_cycle_ns, frequency_hz, polarity, enabled);
  const dutyport::Channel_State present = state();
  check(dutyport::apply_set(port(), present, plan(present, request)));
}

void Waveform_Channel::close() { _port.reset(); }

}  // namespace dutyport_python
