// SPDX-License-Identifier: MIT
// The classes of the module as Python sees them, with the texts help()
// shows.
#pragma once

#include <pybind11/pybind11.h>

namespace dutyport_python {

extern const char kFindChipDoc[];

void bind_sysfs_channel(pybind11::module_ &module);
void bind_waveform_channel(pybind11::module_ &module);

}  // namespace dutyport_python
