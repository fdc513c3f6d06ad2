// SPDX-License-Identifier: MIT
// What Channel and WaveformChannel do alike, whatever way each reaches the
// kernel: they keep the numbers they were opened with and the library's
// object until close(), and set() and frequency_hz rest on the state and the
// period each reads its own way (Channel's state() and period_ns()).
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include <pybind11/pybind11.h>

#include "Dutyport_Set.h"
#include "errors.h"
#include "file_util.h"
#include "set_arguments.h"

namespace dutyport_python {

template <class Channel, class Port>
class Channel_Base {
 public:
  unsigned chip() const { return _chip; }
  unsigned channel() const { return _channel; }
  bool closed() const { return !_port; }

  uint32_t frequency_hz() {
    const uint32_t period = self().period_ns();
    return period == 0 ? 0 : nsec_to_hz(period);
  }

  void set(const pybind11::handle &period_ns, const pybind11::handle &duty_cycle_ns,
           const pybind11::handle &frequency_hz, const pybind11::handle &polarity,
           const pybind11::handle &enabled) {
    const dutyport::Set_Request request =
        to_set_request(period_ns, duty_cycle_ns, frequency_hz, polarity, enabled);
    const dutyport::Channel_State present = self().state();
    check(dutyport::apply_set(port(), present, plan(present, request)));
  }

  void close() { _port.reset(); }

 protected:
  Port &port() {
    if (!_port) raise_value_error("I/O operation on a closed channel");
    return *_port;
  }

  void hold(std::unique_ptr<Port> port) { _port = std::move(port); }

 private:
  // Only Channel makes one, with the numbers it opens.
  Channel_Base(unsigned chip, unsigned channel) : _chip(chip), _channel(channel) {}
  friend Channel;

  Channel &self() { return static_cast<Channel &>(*this); }

  unsigned _chip;
  unsigned _channel;
  std::unique_ptr<Port> _port;
};

}  // namespace dutyport_python
