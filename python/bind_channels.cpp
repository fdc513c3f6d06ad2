// SPDX-License-Identifier: MIT
// Both channel classes share their properties, set() and the context
// manager, so one template binds them.
#include <string>

#include "arguments.h"
#include "bindings.h"
#include "errors.h"
#include "sysfs_channel.h"
#include "waveform_channel.h"

namespace py = pybind11;

namespace dutyport_python {

const char kFindChipDoc[] = R"(find_chip(device) -> int

The number of the one PWM chip whose device is named device: the last part
of the target of /sys/class/pwm/pwmchipN/device, such as "pwm-gpio" or
"1f00098000.pwm". Chip numbers follow the order in which drivers came up;
device names stay the same across boots.

Raises LookupError naming the device when no chip or more than one has it,
or when its number is above 255; FileNotFoundError when there is no
/sys/class/pwm.)";

namespace {

const char kPeriodDoc[] = R"(The period in nanoseconds (int, 0 to 2**32-1).

Reading gives what the kernel holds now. Setting writes it alone; the
kernel refuses a period below the duty cycle (OSError, EINVAL): set() takes
both in an order that works.)";

const char kDutyDoc[] = R"(The duty cycle in nanoseconds (int, 0 to 2**32-1).

Reading gives what the kernel holds now. Setting is one write to the
descriptor kept open; the kernel refuses a duty cycle above the period
(OSError, EINVAL).)";

const char kFrequencyDoc[] = R"(The frequency in hertz (int).

Reading gives 10**9 // period_ns, 0 for a period of 0. Setting writes the
period 10**9 // frequency_hz; 0 and values above 10**9 raise ValueError.)";

const char kPolarityDoc[] = R"("normal" or "inversed".

Reading gives what the kernel holds now. Many drivers take a change only
while the output is disabled.)";

const char kEnabledDoc[] = R"(Whether the output runs (bool).

The kernel refuses to start an output whose period is 0.)";

const char kSetDoc[] =
    R"(set(period_ns=None, duty_cycle_ns=None, frequency_hz=None, polarity=None, enabled=None)

Changes what is given, leaving the rest as it is, in the order every kernel
line takes: a stop first, then period and duty cycle together (the one that
fits the present state first), the polarity, and a start last, as the
dutyport command's set does. What a kernel would refuse (a duty cycle above
the period, a duty cycle or a start with a period of 0) raises ValueError
before anything is written; give period_ns or frequency_hz, not both. A
step the kernel refuses raises OSError, and the steps before it stay.)";

const char kChannelDoc[] = R"(Channel(chip, channel)

One PWM output through the kernel's PWM class in sysfs (/sys/class/pwm).

chip is the chip's number (int), its entry ("pwmchip0") or the name of its
device ("pwm-gpio", as find_chip takes it); channel is the channel's
number. Exports the channel and waits, up to a second, until udev has made
its attributes writable, as the C++ library does.

Raises OSError (PermissionError without the rights to export or write,
FileNotFoundError without such a chip, ...) with the path and the reason,
LookupError for a device name no chip has, ValueError for a number above
255, TypeError for a wrong type. The object keeps the duty cycle attribute
open until close(); used as a context manager it closes at the end. Closing
leaves the output running as it is.)";

const char kWaveformDoc[] = R"(WaveformChannel(chip, channel)

One PWM output through its chip's character device /dev/pwmchipN (kernels
whose driver describes waveforms), held by this object alone: each change is
one ioctl with period, duty cycle and polarity together.

Raises OSError with errno EBUSY while sysfs (or another program) holds the
channel, FileNotFoundError when the chip has no character device. While the
output is disabled the values are kept and sent when it is enabled.)";

template <class Channel>
void bind_common(py::class_<Channel> &bound, const char *name) {
  // Named where users import it from, as help() and tracebacks show it.
  bound.attr("__module__") = "dutyport";
  bound.def_property_readonly("chip", &Channel::chip, "The chip's number (int).")
      .def_property_readonly("channel", &Channel::channel, "The channel's number (int).")
      .def_property_readonly("closed", &Channel::closed, "Whether close() was called.")
      .def_property("period_ns", &Channel::period_ns, &Channel::set_period_ns, kPeriodDoc)
      .def_property("duty_cycle_ns", &Channel::duty_cycle_ns, &Channel::set_duty_cycle_ns, kDutyDoc)
      .def_property("frequency_hz", &Channel::frequency_hz, &Channel::set_frequency_hz,
                    kFrequencyDoc)
      .def_property("polarity", &Channel::polarity, &Channel::set_polarity, kPolarityDoc)
      .def_property("enabled", &Channel::enabled, &Channel::set_enabled, kEnabledDoc)
      .def("set", &Channel::set, py::arg("period_ns") = py::none(),
           py::arg("duty_cycle_ns") = py::none(), py::arg("frequency_hz") = py::none(),
           py::arg("polarity") = py::none(), py::arg("enabled") = py::none(), kSetDoc)
      .def("close", &Channel::close,
           "Closes the channel, leaving the output as it is; any later use raises ValueError.")
      .def(
          "__enter__",
          [](Channel &channel) -> Channel & {
            if (channel.closed()) raise_value_error("I/O operation on a closed channel");
            return channel;
          },
          py::return_value_policy::reference)
      .def("__exit__", [](Channel &channel, const py::args &) { channel.close(); })
      .def("__repr__", [name](const Channel &channel) {
        return std::string("<dutyport.") + name + " chip=" + std::to_string(channel.chip()) +
               " channel=" + std::to_string(channel.channel()) +
               (channel.closed() ? " closed>" : ">");
      });
}

template <class Channel>
std::unique_ptr<Channel> make(const py::handle &chip, const py::handle &channel) {
  return std::make_unique<Channel>(to_chip(chip), to_channel(channel));
}

}  // namespace

void bind_sysfs_channel(py::module_ &module) {
  py::class_<Sysfs_Channel> bound(module, "Channel", kChannelDoc);
  bound.def(py::init(&make<Sysfs_Channel>), py::arg("chip"), py::arg("channel"));
  bind_common(bound, "Channel");
  bound.def("unexport", &Sysfs_Channel::unexport,
            "Closes the channel, then gives it back to the kernel (unexport).");
}

void bind_waveform_channel(py::module_ &module) {
  py::class_<Waveform_Channel> bound(module, "WaveformChannel", kWaveformDoc);
  bound.def(py::init(&make<Waveform_Channel>), py::arg("chip"), py::arg("channel"));
  bind_common(bound, "WaveformChannel");
}

}  // namespace dutyport_python
