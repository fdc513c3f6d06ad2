// SPDX-License-Identifier: MIT
// dutyport._dutyport, the extension behind the package dutyport
// (dutyport/__init__.py), which gives it its Python face.
#include <string>
#include <vector>

#include <pybind11/pybind11.h>

#include "Dutyport.h"
#include "Dutyport_Class.h"
#include "arguments.h"
#include "bindings.h"
#include "errors.h"

namespace py = pybind11;

namespace {

// The module prints nothing: a program that imports it owns its standard
// output. The library's reasons reach Python through last_error().
void discard_line(void * /*context*/, const char * /*line*/) {}

// (number, device or None, npwm or None) for each chip, in order.
py::list chips() {
  std::vector<dutyport::Chip> found;
  const Dutyport_Error error = dutyport::list_chips(found);
  if (error) dutyport_python::raise_os_error(error);
  py::list listed;
  for (const dutyport::Chip &chip : found) {
    py::object device = chip.device.empty() ? py::object(py::none()) : py::str(chip.device);
    py::object npwm = chip.error ? py::object(py::none()) : py::int_(chip.npwm);
    listed.append(py::make_tuple(chip.number, device, npwm));
  }
  return listed;
}

}  // namespace

PYBIND11_MODULE(_dutyport, module) {
  Dutyport_Base::set_line_sink(discard_line, nullptr);
  module.attr("__version__") = BOARDKIT_VERSION;
  module.def("_chips", &chips);
  module.def(
      "find_chip", [](const std::string &device) { return dutyport_python::find_chip(device); },
      py::arg("device"), dutyport_python::kFindChipDoc);
  dutyport_python::bind_sysfs_channel(module);
  dutyport_python::bind_waveform_channel(module);
}
