// SPDX-License-Identifier: MIT
// dutyport.WaveformChannel: one channel through its chip's character
// device, held by a Dutyport_Waveform of the library; each change is one
// ioctl with the whole waveform.
#pragma once

#include <cstdint>

#include <pybind11/pybind11.h>

#include "Dutyport_Class.h"
#include "Dutyport_Waveform.h"
#include "channel_base.h"

namespace dutyport_python {

class Waveform_Channel : public Channel_Base<Waveform_Channel, Dutyport_Waveform> {
 public:
  // Opens /dev/pwmchip<chip> and takes the channel; OSError (EBUSY while
  // sysfs holds it, ENOENT without a device) otherwise.
  Waveform_Channel(unsigned chip, unsigned channel);

  uint32_t period_ns();
  void set_period_ns(const pybind11::handle &value);
  uint32_t duty_cycle_ns();
  void set_duty_cycle_ns(const pybind11::handle &value);
  void set_frequency_hz(const pybind11::handle &value);
  const char *polarity();
  void set_polarity(const pybind11::handle &value);
  bool enabled();
  void set_enabled(const pybind11::handle &value);

 private:
  friend Channel_Base;
  dutyport::Channel_State state();
};

}  // namespace dutyport_python
