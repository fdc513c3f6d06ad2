// SPDX-License-Identifier: MIT
#include "arguments.h"

#include <cerrno>
#include <string>

#include "Dutyport_Class.h"
#include "errors.h"

namespace py = pybind11;

namespace dutyport_python {

namespace {

constexpr uint32_t kHighestFrequencyHz = 1000000000;

std::string type_name(const py::handle &value) {
  return py::str(py::type::handle_of(value).attr("__name__"));
}

// 0 to limit, from an int that is not a bool.
unsigned long long to_unsigned(const py::handle &value, const char *what,
                               unsigned long long limit) {
  if (!PyLong_Check(value.ptr()) || PyBool_Check(value.ptr())) {
    raise_type_error(std::string(what) + " must be an int, not " + type_name(value));
  }
  int overflow = 0;
  const long long number = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  if (number == -1 && PyErr_Occurred() != nullptr) throw py::error_already_set();
  if (overflow != 0 || number < 0 || static_cast<unsigned long long>(number) > limit) {
    raise_value_error(std::string(what) + " must be from 0 to " + std::to_string(limit) + ", not " +
                      py::str(value).cast<std::string>());
  }
  return static_cast<unsigned long long>(number);
}

}  // namespace

uint32_t to_u32(const py::handle &value, const char *what) {
  return static_cast<uint32_t>(to_unsigned(value, what, UINT32_MAX));
}

uint32_t to_frequency(const py::handle &value) {
  const uint32_t hz = to_u32(value, "frequency_hz");
  if (hz == 0) raise_value_error("frequency_hz must not be 0");
  if (hz > kHighestFrequencyHz) {
    raise_value_error("frequency_hz " + std::to_string(hz) +
                      " is above 1000000000: its period would be 0 ns");
  }
  return hz;
}

bool to_inversed(const py::handle &value) {
  if (!PyUnicode_Check(value.ptr())) {
    raise_type_error("polarity must be a str, not " + type_name(value));
  }
  const auto word = value.cast<std::string>();
  if (word == "normal") return false;
  if (word == "inversed") return true;
  raise_value_error("polarity must be 'normal' or 'inversed', not " +
                    py::repr(value).cast<std::string>());
}

bool to_bool(const py::handle &value, const char *what) {
  if (!PyBool_Check(value.ptr())) {
    raise_type_error(std::string(what) + " must be a bool, not " + type_name(value));
  }
  return value.ptr() == Py_True;
}

unsigned to_channel(const py::handle &value) {
  return static_cast<unsigned>(to_unsigned(value, "channel", dutyport::kHighestNumber));
}

unsigned find_chip(const std::string &device_name) {
  unsigned number = 0;
  const Dutyport_Error error = dutyport::find_chip(device_name.c_str(), number);
  if (!error) return number;
  switch (error.number) {
    case ENODEV:
    case ENOTUNIQ:
    case ERANGE: raise_lookup_error(without_path(error.text, dutyport::class_path()));
    case EINVAL: raise_value_error(error.text);
    default: raise_os_error(error);
  }
}

unsigned to_chip(const py::handle &value) {
  if (!PyUnicode_Check(value.ptr())) {
    if (!PyLong_Check(value.ptr()) || PyBool_Check(value.ptr())) {
      raise_type_error("chip must be an int or a str, not " + type_name(value));
    }
    return static_cast<unsigned>(to_unsigned(value, "chip", dutyport::kHighestNumber));
  }
  const auto name = value.cast<std::string>();
  unsigned number = 0;
  if (dutyport::entry_number(name.c_str(), "pwmchip", number)) {
    if (number > dutyport::kHighestNumber) {
      raise_value_error("chip must be from 0 to 255, not " + name);
    }
    return number;
  }
  return find_chip(name);
}

}  // namespace dutyport_python
