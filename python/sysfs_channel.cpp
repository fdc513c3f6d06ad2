// SPDX-License-Identifier: MIT
#include "sysfs_channel.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "arguments.h"
#include "errors.h"

namespace py = pybind11;

namespace dutyport_python {

namespace {

// The library's constructor ends the process where it cannot open the duty
// cycle attribute; opened here first, the same way, a failure raises with
// its cause instead. The library then opens what was just opened.
Dutyport_Error open_duty_attribute(unsigned chip, unsigned channel) {
  const std::string path = dutyport::channel_path(chip, channel) + "/duty_cycle";
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    const int number = errno;
    return Dutyport_Error{number, "cannot open the duty cycle for writing", path};
  }
  (void)::close(fd);
  return {};
}

// Operations that fail say why in last_error(), which each clears when it
// succeeds.
void check_last_error() {
  const Dutyport_Error error = Dutyport_Base::last_error();
  if (error) raise_os_error(error);
}

}  // namespace

Sysfs_Channel::Sysfs_Channel(unsigned chip, unsigned channel) : Channel_Base(chip, channel) {
  Dutyport_Error error;
  {
    // The export waits for udev up to a second; other threads run meanwhile.
    py::gil_scoped_release unlocked;
    error = dutyport::export_channel(chip, channel);
    if (!error) error = open_duty_attribute(chip, channel);
    if (!error) {
      try {
        hold(std::make_unique<Dutyport>(static_cast<uint8_t>(chip), static_cast<uint8_t>(channel)));
      } catch (const Panic &panic) {
        error = Dutyport_Base::last_error();
        if (!error) error = Dutyport_Error{EIO, panic.text, ""};
      }
    }
  }
  if (error) raise_os_error(error);
}

dutyport::Channel_State Sysfs_Channel::state() {
  (void)port();
  dutyport::Channel_State present;
  const Dutyport_Error error = dutyport::read_channel(chip(), channel(), present);
  if (error) raise_os_error(error);
  if (!present.exported) {
    raise_os_error(ENOENT, "the channel is no longer exported",
                   dutyport::channel_path(chip(), channel()));
  }
  return present;
}

uint32_t Sysfs_Channel::period_ns() {
  const uint32_t period = port().get_period();
  check_last_error();
  return period;
}

void Sysfs_Channel::set_period_ns(const py::handle &value) {
  const uint32_t period = to_u32(value, "period_ns");
  port().set_period(period);
  check_last_error();
}

uint32_t Sysfs_Channel::duty_cycle_ns() { return state().duty_cycle_ns; }

void Sysfs_Channel::set_duty_cycle_ns(const py::handle &value) {
  const uint32_t duty = to_u32(value, "duty_cycle_ns");
  if (port().set_duty_cycle(duty)) return;
  // The library writes through the descriptor it keeps and names no path;
  // the exception names the attribute, as every other does.
  Dutyport_Error error = Dutyport_Base::last_error();
  if (!error) return;
  if (error.path.empty()) error.path = dutyport::channel_path(chip(), channel()) + "/duty_cycle";
  raise_os_error(error);
}

void Sysfs_Channel::set_frequency_hz(const py::handle &value) {
  const uint32_t hz = to_frequency(value);
  port().set_freq(hz);
  check_last_error();
}

const char *Sysfs_Channel::polarity() {
  const Dutyport_Base::Polarity polarity = port().get_polarity();
  check_last_error();
  return polarity == Dutyport_Base::INVERSE ? "inversed" : "normal";
}

void Sysfs_Channel::set_polarity(const py::handle &value) {
  const bool inversed = to_inversed(value);
  port().set_polarity(inversed ? Dutyport_Base::INVERSE : Dutyport_Base::NORMAL);
  check_last_error();
}

bool Sysfs_Channel::enabled() {
  const bool on = port().is_enabled();
  check_last_error();
  return on;
}

void Sysfs_Channel::set_enabled(const py::handle &value) {
  const bool on = to_bool(value, "enabled");
  port().enable(on);
  check_last_error();
}

void Sysfs_Channel::unexport() {
  (void)port();
  close();
  const Dutyport_Error error = dutyport::unexport_channel(chip(), channel());
  if (error) raise_os_error(error);
}

}  // namespace dutyport_python
