// SPDX-License-Identifier: MIT
#include "errors.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "file_util.h"

namespace py = pybind11;

namespace dutyport_python {

std::string without_path(const std::string &text, const std::string &path) {
  if (path.empty() || text.size() <= path.size() + 1 || text.compare(0, path.size(), path) != 0 ||
      text[path.size()] != ' ') {
    return text;
  }
  return text.substr(path.size() + 1);
}

void raise_os_error(int number, const std::string &text, const std::string &path) {
  // The exception shows the path after the reason; the library's line,
  // which starts with it, would name it twice.
  const std::string reason = without_path(text, path);
  const std::string message = reason.empty() ? std::strerror(number) : reason;
  // OSError(errno, strerror, filename) picks its subclass from errno, as
  // the exceptions of open() and os.write() do.
  py::tuple arguments =
      path.empty() ? py::make_tuple(number, message) : py::make_tuple(number, message, path);
  PyErr_SetObject(PyExc_OSError, arguments.ptr());
  throw py::error_already_set();
}

void raise_os_error(const Dutyport_Error &error) {
  raise_os_error(error.number, error.text, error.path);
}

void raise_value_error(const std::string &text) { throw py::value_error(text); }

void raise_type_error(const std::string &text) { throw py::type_error(text); }

void raise_lookup_error(const std::string &text) {
  PyErr_SetString(PyExc_LookupError, text.c_str());
  throw py::error_already_set();
}

}  // namespace dutyport_python

// Takes the place of the file utilities' panic(), which prints and ends the
// process: an extension module may do neither. The archive holds panic() in
// a member of its own, so this definition keeps it out of the module.
extern "C" void panic(const char *format, ...) {
  char text[512];
  va_list values;
  va_start(values, format);
  const int length = std::vsnprintf(text, sizeof text, format, values);
  va_end(values);
  throw dutyport_python::Panic{length < 0 ? std::string(format) : std::string(text)};
}
