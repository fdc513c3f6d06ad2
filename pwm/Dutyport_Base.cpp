// SPDX-License-Identifier: MIT
#include "Dutyport.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

#include "channel_wait.h"
#include "diagnostic.h"
#include "file_util.h"

using dutyport_internal::Channel_Wait;
using dutyport_internal::clear_error;
using dutyport_internal::remember;
using dutyport_internal::say;

namespace {

// After an export refused with EBUSY the folder may still come: another
// program's export of the channel may be under way. A refusal (EACCES) is
// udev's rule not having run yet. Both are waited for, within one bound.
int open_duty_attribute(const char *duty_path, int export_error, Channel_Wait &wait) {
  for (;;) {
    const int fd = open(duty_path, O_RDWR | O_CLOEXEC);
    if (fd >= 0) return fd;
    const bool may_come = errno == EACCES || (errno == ENOENT && export_error == EBUSY);
    if (!may_come || !wait.pause()) return -1;
  }
}

// Only a refusal is waited for, and a missing attribute after an export
// refused with EBUSY (another program's, whose files the kernel is still
// making); an attribute missing otherwise, or still refused at the bound,
// is left to the operation that writes it, which says so.
void wait_while_refused(const char *path, int export_error, Channel_Wait &wait) {
  if (path == nullptr) return;
  while (dutyport_internal::wait_until_writable(path, wait) == ENOENT && export_error == EBUSY &&
         wait.pause()) {
  }
}

// Why the duty cycle could not be opened, for last_error(): where the
// export was refused and there is no channel, that refusal is the cause.
Dutyport_Error open_failure(const char *duty_path, int open_error, const Dutyport_Error &exported) {
  if (open_error == ENOENT && exported.number == EBUSY) {
    return Dutyport_Error{EBUSY,
                          exported.path +
                              " Channel held elsewhere: export refused (EBUSY) and no channel "
                              "folder came, so a kernel driver or a program through the chip's "
                              "character device holds it",
                          exported.path};
  }
  if (open_error == ENOENT && exported.number != 0) return exported;
  return Dutyport_Error{open_error,
                        dutyport_internal::formatted("Unable to open file %s: %s", duty_path,
                                                     std::strerror(open_error)),
                        duty_path};
}

const char *shown(const char *path) { return path != nullptr ? path : "(null)"; }

// The write of set_period with its line; true when the write was taken.
bool write_period(const char *period_path, uint32_t period_ns) {
  if (write_file(period_path, "%u", static_cast<unsigned>(period_ns)) >= 0) return true;
  say(errno, period_path, "%s Unable to set period", period_path);
  return false;
}

// The read of get_period with its line; period_ns is set only when it was read.
bool read_period(const char *period_path, uint32_t &period_ns) {
  unsigned read_ns = 0;
  if (read_file(period_path, "%u", &read_ns) < 0) {
    say(errno, period_path, "%s Unable to get period", period_path);
    return false;
  }
  period_ns = read_ns;
  return true;
}

}  // namespace

Dutyport_Base::Dutyport_Base(char *export_path, char *polarity_path, char *enable_path,
                             char *duty_path, char *period_path, uint8_t channel)
    : _export_path(export_path),
      _polarity_path(polarity_path),
      _enable_path(enable_path),
      _duty_path(duty_path),
      _period_path(period_path) {
  if (_export_path == nullptr || _enable_path == nullptr || _period_path == nullptr ||
      _duty_path == nullptr) {
    remember(EINVAL, nullptr, "Dutyport: a required path is NULL");
    panic("Dutyport: export=%p enable=%p period=%p duty=%p required path is NULL",
          static_cast<void *>(_export_path), static_cast<void *>(_enable_path),
          static_cast<void *>(_period_path), static_cast<void *>(_duty_path));
  }

  // A channel that is already exported refuses the write; it is usable all the same.
  Dutyport_Error exported;
  if (write_file(_export_path, "%u", static_cast<unsigned>(channel)) < 0) {
    const int error = errno;
    exported = Dutyport_Error{
        error,
        dutyport_internal::formatted("%s Unable to export channel %u: %s", _export_path,
                                     static_cast<unsigned>(channel), std::strerror(error)),
        _export_path};
  }
  std::free(_export_path);
  _export_path = nullptr;

  Channel_Wait wait;
  _fd = open_duty_attribute(_duty_path, exported.number, wait);
  if (_fd < 0) {
    const int error = errno;
    remember(open_failure(_duty_path, error, exported));
    panic("LinuxDutyport:Unable to open file %s: %s", _duty_path, std::strerror(error));
  }
  wait_while_refused(_period_path, exported.number, wait);
  wait_while_refused(_enable_path, exported.number, wait);
  wait_while_refused(_polarity_path, exported.number, wait);
  std::free(_duty_path);
  _duty_path = nullptr;
  clear_error();
}

Dutyport_Base::~Dutyport_Base() {
  close(_fd);
  std::free(_polarity_path);
  std::free(_enable_path);
  std::free(_period_path);
}

void Dutyport_Base::enable(bool on) {
  clear_error();
  if (write_file(_enable_path, "%u", on ? 1u : 0u) < 0) {
    say(errno, _enable_path, "%s Unable to %s", _enable_path, on ? "enable" : "disable");
  }
}

bool Dutyport_Base::is_enabled() const {
  clear_error();
  unsigned enabled = 0;
  if (read_file(_enable_path, "%u", &enabled) < 0) {
    say(errno, _enable_path, "%s Unable to get status", _enable_path);
    return false;
  }
  return enabled != 0;
}

void Dutyport_Base::set_period(uint32_t period_ns) {
  clear_error();
  (void)write_period(_period_path, period_ns);
}

uint32_t Dutyport_Base::get_period() const {
  clear_error();
  uint32_t period_ns = 0;
  return read_period(_period_path, period_ns) ? period_ns : 0;
}

void Dutyport_Base::set_freq(uint32_t freq_hz) {
  clear_error();
  if (freq_hz == 0) {
    say(EINVAL, nullptr, "freq can't be 0");
    return;
  }
  set_period(hz_to_nsec(freq_hz));
}

uint32_t Dutyport_Base::get_freq() const {
  const uint32_t period_ns = get_period();
  return period_ns == 0 ? 0 : nsec_to_hz(period_ns);
}

bool Dutyport_Base::set_duty_cycle(uint32_t duty_ns) {
  // The digits go out in one write: the kernel takes every write to the
  // attribute as a whole new value, so no seek or line end is needed.
  char digits[16];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, duty_ns);
  const auto length = static_cast<std::size_t>(end.ptr - digits);
  const ssize_t written = write(_fd, digits, length);
  if (written != static_cast<ssize_t>(length)) {
    // No line, as ever: the reason alone.
    remember(written < 0 ? errno : EIO, nullptr, "Unable to set duty cycle %u",
             static_cast<unsigned>(duty_ns));
    return false;
  }
  clear_error();
  _duty_cycle = duty_ns;
  return true;
}

uint32_t Dutyport_Base::get_duty_cycle() const {
  clear_error();
  return _duty_cycle;
}

bool Dutyport_Base::set_period_and_duty_cycle(uint32_t period_ns, uint32_t duty_ns) {
  clear_error();
  if (duty_ns > period_ns) {
    say(EINVAL, _period_path, "%s Refused duty cycle %u above period %u", _period_path,
        static_cast<unsigned>(duty_ns), static_cast<unsigned>(period_ns));
    return false;
  }
  uint32_t present_period_ns = 0;
  if (!read_period(_period_path, present_period_ns)) return false;
  // With the present duty cycle within the present period, the state stays
  // valid after each write: a duty cycle that fits the present period may go
  // first, and otherwise the new period may, being longer than the present
  // one and so than the present duty cycle. A period of 0 is a fresh
  // channel's, on which 6.1 refuses every duty cycle, 0 included.
  const bool duty_fits_present_period = present_period_ns != 0 && duty_ns <= present_period_ns;
  if (duty_fits_present_period) {
    return set_duty_cycle(duty_ns) && write_period(_period_path, period_ns);
  }
  return write_period(_period_path, period_ns) && set_duty_cycle(duty_ns);
}

void Dutyport_Base::set_polarity(Polarity polarity) {
  clear_error();
  const char *word = polarity == NORMAL ? "normal" : "inversed";
  if (write_file(_polarity_path, "%s", word) < 0) {
    say(errno, _polarity_path, "%s Unable to set polarity", shown(_polarity_path));
  }
}

Dutyport_Base::Polarity Dutyport_Base::get_polarity() {
  clear_error();
  char word[16] = {};
  if (read_file(_polarity_path, "%15s", word) < 0) {
    say(errno, _polarity_path, "%s Unable to get polarity", shown(_polarity_path));
    return NORMAL;
  }
  return std::strncmp(word, "normal", sizeof word) == 0 ? NORMAL : INVERSE;
}

Dutyport_Error Dutyport_Base::last_error() { return dutyport_internal::last_error(); }

void Dutyport_Base::set_line_sink(Dutyport_Line_Sink sink, void *context) {
  dutyport_internal::set_line_sink(sink, context);
}
