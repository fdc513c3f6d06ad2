// SPDX-License-Identifier: MIT
// dutyport.Channel: one channel through the PWM class in sysfs, held by a
// Dutyport of the library. Reads go to the kernel's attributes each time;
// writes through the library, the duty cycle through the descriptor it keeps
// open.
#pragma once

#include <cstdint>
#include <memory>

#include <pybind11/pybind11.h>

#include "Dutyport.h"
#include "Dutyport_Class.h"

namespace dutyport_python {

class Sysfs_Channel {
 public:
  // Exports the channel and waits for udev, as the library does; every
  // failure raises, none ends the process.
  Sysfs_Channel(unsigned chip, unsigned channel);

  unsigned chip() const { return _chip; }
  unsigned channel() const { return _channel; }
  bool closed() const { return !_port; }

  uint32_t period_ns();
  void set_period_ns(const pybind11::handle &value);
  uint32_t duty_cycle_ns();
  void set_duty_cycle_ns(const pybind11::handle &value);
  uint32_t frequency_hz();
  void set_frequency_hz(const pybind11::handle &value);
  const char *polarity();
  void set_polarity(const pybind11::handle &value);
  bool enabled();
  void set_enabled(const pybind11::handle &value);

  void set(const pybind11::handle &period_ns, const pybind11::handle &duty_cycle_ns,
           const pybind11::handle &frequency_hz, const pybind11::handle &polarity,
           const pybind11::handle &enabled);

  void close();
  void unexport();

 private:
  Dutyport &port();
  dutyport::Channel_State state();

  unsigned _chip;
  unsigned _channel;
  std::unique_ptr<Dutyport> _port;
};

}  // namespace dutyport_python
