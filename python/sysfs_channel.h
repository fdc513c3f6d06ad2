// SPDX-License-Identifier: MIT
// dutyport.Channel: one channel through the PWM class in sysfs, held by a
// Dutyport of the library. Reads go to the kernel's attributes each time;
// writes through the library, the duty cycle through the descriptor it keeps
// open.
#pragma once

#include <cstdint>

#include <pybind11/pybind11.h>

#include "Dutyport.h"
#include "Dutyport_Class.h"
#include "channel_base.h"

namespace dutyport_python {

class Sysfs_Channel : public Channel_Base<Sysfs_Channel, Dutyport> {
 public:
  // Exports the channel and waits for udev, as the library does; every
  // failure raises, none ends the process.
  Sysfs_Channel(unsigned chip, unsigned channel);

  uint32_t period_ns();
  void set_period_ns(const pybind11::handle &value);
  uint32_t duty_cycle_ns();
  void set_duty_cycle_ns(const pybind11::handle &value);
  void set_frequency_hz(const pybind11::handle &value);
  const char *polarity();
  void set_polarity(const pybind11::handle &value);
  bool enabled();
  void set_enabled(const pybind11::handle &value);

  void unexport();

 private:
  friend Channel_Base;
  dutyport::Channel_State state();
};

}  // namespace dutyport_python
