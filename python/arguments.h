// SPDX-License-Identifier: MIT
// The Python values the module takes, checked before anything is written:
// a wrong type is a TypeError, a value the kernel's 32-bit attributes or the
// library's one-byte numbers cannot hold a ValueError.
#pragma once

#include <cstdint>
#include <string>

#include <pybind11/pybind11.h>

namespace dutyport_python {

// An int (not a bool) from 0 to 2^32-1; what names the value in messages.
uint32_t to_u32(const pybind11::handle &value, const char *what);

// A frequency: as to_u32, and neither 0 nor above 10^9 Hz, whose period
// would be 0 ns.
uint32_t to_frequency(const pybind11::handle &value);

// "normal" or "inversed": true for inversed.
bool to_inversed(const pybind11::handle &value);

// A bool; an int of 0 or 1 would hide a mistake such as enabled = 2.
bool to_bool(const pybind11::handle &value, const char *what);

// A channel's number: an int from 0 to 255.
unsigned to_channel(const pybind11::handle &value);

// A chip: an int from 0 to 255, "pwmchipN", or the name of its device,
// looked up as find_chip does.
unsigned to_chip(const pybind11::handle &value);

// The chip number of the one chip whose device is device_name;
// LookupError naming it otherwise.
unsigned find_chip(const std::string &device_name);

}  // namespace dutyport_python
