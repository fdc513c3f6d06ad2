// SPDX-License-Identifier: MIT
#include "Dutyport_Waveform.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Dutyport_Class.h"
#include "diagnostic.h"
#include "file_util.h"
#include "pwm_chardev.h"

using dutyport_internal::clear_error;
using dutyport_internal::kPwmDevPath;
using dutyport_internal::pwmchip_waveform;
using dutyport_internal::say;

namespace {

// "/dev/pwmchip255" and its end.
using NodePath = char[sizeof kPwmDevPath + sizeof "/pwmchip255"];

// Taking the array by reference keeps sizeof path the size of the whole buffer, not of a pointer.
void node_path(uint8_t chip, NodePath &path) {
  std::snprintf(path, sizeof path, "%s/pwmchip%u", kPwmDevPath, static_cast<unsigned>(chip));
}

// The highest frequency with a period of at least 1 ns.
constexpr uint32_t kHighestFreqHz = 1000000000;

// The device counts in 64 bits, the settings in 32: 5000000000 ns is kept as 4294967295.
uint32_t saturated(uint64_t ns) { return ns > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ns); }

}  // namespace

Dutyport_Waveform::Dutyport_Waveform(uint8_t chip, uint8_t channel)
    : _chip(chip), _channel(channel) {
  NodePath path;
  node_path(chip, path);
  _fd = open(path, O_RDWR | O_CLOEXEC);
  if (_fd < 0) {
    // errno is saved at once, since the calls that follow may change it.
    _open_error = errno;
    say(_open_error, path, "%s Unable to open: %s", path, std::strerror(_open_error));
    return;
  }
  if (ioctl(_fd, dutyport_internal::kPwmIoctlRequest, static_cast<unsigned long>(channel)) != 0) {
    _open_error = errno;
    say(_open_error, path, "%s Unable to request channel %u: %s", path,
        static_cast<unsigned>(channel), std::strerror(_open_error));
    close(_fd);
    // With -1 here, _holds refuses later operations and the destructor does not close the
    // descriptor a second time.
    _fd = -1;
    return;
  }
  // The output may run from before: the settings start from what it runs.
  Waveform present;
  // When the reading fails the object still holds its channel and open_error() stays 0; it then
  // starts as off with all settings 0.
  if (get_waveform(present)) _remember(present);
}

Dutyport_Error Dutyport_Waveform::last_error() { return dutyport_internal::last_error(); }

void Dutyport_Waveform::set_line_sink(Dutyport_Line_Sink sink, void *context) {
  dutyport_internal::set_line_sink(sink, context);
}

Dutyport_Waveform::~Dutyport_Waveform() {
  // Closing gives the channel back without a call that would change it.
  if (_fd >= 0 && close(_fd) != 0) {
    NodePath path;
    node_path(_chip, path);
    const int error = errno;
    say(error, path, "%s Unable to close: %s", path, std::strerror(error));
  }
}

bool Dutyport_Waveform::has_char_device(uint8_t chip) { return dutyport::has_char_device(chip); }

int Dutyport_Waveform::find_chip(const char *device_name) {
  return Dutyport::find_chip(device_name);
}

int Dutyport_Waveform::open_error() const { return _open_error; }

// The guard before each use of the channel; what completes the words "Unable to ..." in the line.
// _change needs it as well as _call, because a change while the output is off reaches no ioctl
// that could fail.
bool Dutyport_Waveform::_holds(const char *what) const {
  if (_fd >= 0) return true;
  NodePath path;
  node_path(_chip, path);
  say(EBADF, path, "%s channel %u Unable to %s: channel not held", path,
      static_cast<unsigned>(_channel), what);
  return false;
}

// Every waveform ioctl of the class passes through here. waveform goes both ways: on success it is
// overwritten with what the kernel left in wire, on failure it stays as the caller had it. The
// record is not cleared here; the public methods do that first.
bool Dutyport_Waveform::_call(unsigned long request, Waveform &waveform, const char *what) const {
  if (!_holds(what)) return false;
  pwmchip_waveform wire{_channel, 0, waveform.period_ns, waveform.duty_ns, waveform.offset_ns};
  if (ioctl(_fd, request, &wire) != 0) {
    const int error = errno;
    NodePath path;
    node_path(_chip, path);
    // For the exact request EDOM means that the hardware cannot meet the values, which is an
    // answer rather than a fault, so it gets its own line. It still returns false.
    if (request == dutyport_internal::kPwmIoctlSetExactWaveform && error == EDOM) {
      say(error, path, "%s channel %u Waveform not met exactly", path,
          static_cast<unsigned>(_channel));
    } else {
      say(error, path, "%s channel %u Unable to %s: %s", path, static_cast<unsigned>(_channel),
          what, std::strerror(error));
    }
    return false;
  }
  waveform = Waveform{wire.period_length_ns, wire.duty_length_ns, wire.duty_offset_ns};
  return true;
}

bool Dutyport_Waveform::set_waveform(const Waveform &waveform) {
  clear_error();
  // _call overwrites its argument with the kernel's answer, so it works on a copy. _remember then
  // gets the waveform asked for, which is why the getters show values before rounding.
  Waveform sent = waveform;
  if (!_call(dutyport_internal::kPwmIoctlSetRoundedWaveform, sent, "set waveform")) return false;
  _remember(waveform);
  return true;
}

bool Dutyport_Waveform::set_exact_waveform(const Waveform &waveform) {
  clear_error();
  Waveform sent = waveform;
  if (!_call(dutyport_internal::kPwmIoctlSetExactWaveform, sent, "set waveform")) return false;
  // Reached only when the waveform was taken, so a refusal leaves the settings and _on as they
  // were.
  _remember(waveform);
  return true;
}

bool Dutyport_Waveform::round_waveform(Waveform &waveform) const {
  clear_error();
  // The copy keeps the caller's waveform untouched on failure. Neither the settings nor _on
  // change, as nothing was set.
  Waveform rounded = waveform;
  if (!_call(dutyport_internal::kPwmIoctlRoundWaveform, rounded, "round waveform")) return false;
  waveform = rounded;
  return true;
}

bool Dutyport_Waveform::get_waveform(Waveform &waveform) const {
  clear_error();
  Waveform present;
  if (!_call(dutyport_internal::kPwmIoctlGetWaveform, present, "get waveform")) return false;
  waveform = present;
  return true;
}

// The settings of a waveform as the kernel's sysfs shows one: an offset
// that ends the duty part with the period is the inversed polarity, and so
// is an offset beside a duty part of all or none of the period (what
// waveform_of makes of an inversed 0 and 100 %); any other offset is
// dropped.
void Dutyport_Waveform::_remember(const Waveform &waveform) {
  _on = waveform.period_ns != 0;
  // An off waveform carries no values worth keeping; the earlier settings stay for a later
  // enable(true).
  if (!_on) return;
  _settings.period_ns = saturated(waveform.period_ns);
  const bool offset = waveform.offset_ns != 0;
  const bool ends_period = waveform.duty_ns + waveform.offset_ns == waveform.period_ns;
  const bool high_throughout = waveform.duty_ns == waveform.period_ns;
  const bool low_throughout = waveform.duty_ns == 0;
  const bool inversed = offset && (ends_period || high_throughout || low_throughout);
  _settings.polarity = inversed ? INVERSE : NORMAL;
  // For example, {1000, 300, 200} ends at 500, not with the period, so it is kept as normal with a
  // duty cycle of 300.
  if (!inversed) {
    _settings.duty_ns = saturated(waveform.duty_ns);
  } else if (ends_period) {
    // Undoes the last line of waveform_of: {1000, 700, 300} has 700 + 300 = 1000 and is kept as
    // inversed with a duty cycle of 300.
    _settings.duty_ns = saturated(waveform.offset_ns);
  } else {
    // The two marked extremes: {1000, 1000, 999} is an inversed 0, {1000, 0, 999} an inversed duty
    // cycle of 1000.
    _settings.duty_ns = high_throughout ? 0 : _settings.period_ns;
  }
}

Dutyport_Waveform::Waveform Dutyport_Waveform::waveform_of(uint32_t period_ns, uint32_t duty_ns,
                                                           Polarity polarity) {
  // These cases leave before the subtractions below, which would wrap round for a duty cycle above
  // the period or a period of 0.
  if (polarity == NORMAL || duty_ns > period_ns || period_ns == 0) {
    return {period_ns, duty_ns, 0};
  }
  // High or low throughout is the same at the pin as a normal output at the
  // period or at 0, and with no offset a new object would read it so. The
  // offset that marks it inversed is the last nanosecond of the period:
  // the longest the kernel takes, and the one a driver's rounding down
  // keeps from 0 unless it has a single step.
  const uint32_t marker = period_ns - 1;
  if (duty_ns == 0) return {period_ns, period_ns, marker};
  if (duty_ns == period_ns) return {period_ns, 0, marker};
  // An inversed 300 of 1000 becomes {1000, 700, 300}: low for the first 300 ns, then high to the
  // end of the period.
  return {period_ns, period_ns - duty_ns, duty_ns};
}

// The common path of the setters. Each passes a full copy of the settings with its own field
// changed, and the copy replaces the kept one only after the device took it, so a failed change
// leaves the getters at the old values. While the output is off nothing is sent or compared.
bool Dutyport_Waveform::_change(const Settings &settings, const char *what) {
  if (!_holds(what)) return false;
  if (_on) {
    Waveform sent = waveform_of(settings.period_ns, settings.duty_ns, settings.polarity);
    if (!_call(dutyport_internal::kPwmIoctlSetRoundedWaveform, sent, what)) return false;
  }
  _settings = settings;
  return true;
}

void Dutyport_Waveform::enable(bool on) {
  clear_error();
  const char *what = on ? "enable" : "disable";
  if (!_holds(what)) return;
  // Left as it is for a stop: a period of 0 is off. The settings are not touched, so enable(true)
  // can send them again.
  Waveform sent;
  if (on) {
    // Sent to the device, a period of 0 would ask for off rather than for a start.
    if (_settings.period_ns == 0) {
      NodePath path;
      node_path(_chip, path);
      say(EINVAL, path, "%s channel %u Unable to enable: period 0", path,
          static_cast<unsigned>(_channel));
      return;
    }
    sent = waveform_of(_settings.period_ns, _settings.duty_ns, _settings.polarity);
  }
  // _on decides whether _change sends or only keeps, so it moves only when the call was taken.
  if (_call(dutyport_internal::kPwmIoctlSetRoundedWaveform, sent, what)) _on = on;
}

bool Dutyport_Waveform::is_enabled() const {
  clear_error();
  Waveform present;
  // Asks the device instead of trusting _on; a failed call also gives false, and last_error()
  // tells the two apart.
  return _call(dutyport_internal::kPwmIoctlGetWaveform, present, "get status") &&
         present.period_ns != 0;
}

void Dutyport_Waveform::set_period(uint32_t period_ns) {
  clear_error();
  Settings settings = _settings;
  settings.period_ns = period_ns;
  (void)_change(settings, "set period");
}

uint32_t Dutyport_Waveform::get_period() const {
  // Even a plain getter clears the record, so the reason for an earlier failure must be read
  // before calling one.
  clear_error();
  return _settings.period_ns;
}

void Dutyport_Waveform::set_freq(uint32_t freq_hz) {
  clear_error();
  if (freq_hz == 0) {
    say(EINVAL, nullptr, "freq can't be 0");
    return;
  }
  // Its period would be 0, which on the device is no period but off.
  if (freq_hz > kHighestFreqHz) {
    NodePath path;
    node_path(_chip, path);
    say(EINVAL, path, "%s channel %u Refused frequency %u Hz above 1 GHz", path,
        static_cast<unsigned>(_channel), static_cast<unsigned>(freq_hz));
    return;
  }
  // A failure from here on is reported in the words of set_period.
  set_period(hz_to_nsec(freq_hz));
}

uint32_t Dutyport_Waveform::get_freq() const {
  clear_error();
  return _settings.period_ns == 0 ? 0 : nsec_to_hz(_settings.period_ns);
}

bool Dutyport_Waveform::set_duty_cycle(uint32_t duty_ns) {
  clear_error();
  Settings settings = _settings;
  // Not compared with the period here: while the output is off, the duty cycle may be set before
  // the period that fits it.
  settings.duty_ns = duty_ns;
  return _change(settings, "set duty cycle");
}

uint32_t Dutyport_Waveform::get_duty_cycle() const {
  clear_error();
  return _settings.duty_ns;
}

bool Dutyport_Waveform::set_period_and_duty_cycle(uint32_t period_ns, uint32_t duty_ns) {
  clear_error();
  // Refused even while the output is off, unlike in set_duty_cycle, since both values are known
  // here.
  if (duty_ns > period_ns) {
    NodePath path;
    node_path(_chip, path);
    say(EINVAL, path, "%s channel %u Refused duty cycle %u above period %u", path,
        static_cast<unsigned>(_channel), static_cast<unsigned>(duty_ns),
        static_cast<unsigned>(period_ns));
    return false;
  }
  Settings settings = _settings;
  settings.period_ns = period_ns;
  settings.duty_ns = duty_ns;
  return _change(settings, "set period and duty cycle");
}

void Dutyport_Waveform::set_polarity(Polarity polarity) {
  clear_error();
  Settings settings = _settings;
  // Any value but NORMAL counts as INVERSE, so the settings hold only these two. The duty cycle
  // keeps its number: with 300 of 1000 a running output goes from {1000, 300, 0} to {1000, 700,
  // 300}.
  settings.polarity = polarity == NORMAL ? NORMAL : INVERSE;
  (void)_change(settings, "set polarity");
}

Dutyport_Waveform::Polarity Dutyport_Waveform::get_polarity() {
  clear_error();
  return _settings.polarity;
}
