// SPDX-License-Identifier: MIT
// The keyword arguments of Channel.set() and WaveformChannel.set() as the
// library's request: None leaves a value as it is.
#pragma once

#include <pybind11/pybind11.h>

#include "Dutyport_Set.h"

namespace dutyport_python {

dutyport::Set_Request to_set_request(const pybind11::handle &period_ns,
                                     const pybind11::handle &duty_cycle_ns,
                                     const pybind11::handle &frequency_hz,
                                     const pybind11::handle &polarity,
                                     const pybind11::handle &enabled);

// The plan of the request against the present state; ValueError, in words,
// for what some kernel line would refuse.
dutyport::Set_Plan plan(const dutyport::Channel_State &present,
                        const dutyport::Set_Request &request);

// OSError for a step the kernel did not take.
void check(const dutyport::Set_Outcome &outcome);

}  // namespace dutyport_python
