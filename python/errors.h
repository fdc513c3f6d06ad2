// SPDX-License-Identifier: MIT
// How the module turns the library's failures into Python's exceptions. The
// library says why through Dutyport_Error; Python code expects OSError and
// its subclasses with errno, strerror and filename set, ValueError for a
// value refused before anything was written, TypeError for a wrong type.
#pragma once

#include <string>

#include <pybind11/pybind11.h>

#include "Dutyport_Error.h"

namespace dutyport_python {

// Raises the OSError subclass that Python picks for error.number (EACCES:
// PermissionError, ENOENT: FileNotFoundError, ...).
[[noreturn]] void raise_os_error(const Dutyport_Error &error);
[[noreturn]] void raise_os_error(int number, const std::string &text, const std::string &path);

// The library's text less the path it starts with, where it does.
std::string without_path(const std::string &text, const std::string &path);

[[noreturn]] void raise_value_error(const std::string &text);
[[noreturn]] void raise_type_error(const std::string &text);
[[noreturn]] void raise_lookup_error(const std::string &text);

// What the module's own panic() throws: the library calls panic() where it
// would end the process. The module checks first, so that in every case it
// can foresee panic() is never reached; this is for those it cannot (the
// channel taken away between the check and the library's own open).
struct Panic {
  std::string text;
};

}  // namespace dutyport_python
