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

#include "diagnostic.h"
#include "file_util.h"

using dutyport_internal::say;

namespace {

// Where udev hands a freshly exported channel to a group, the attribute
// files exist before their permissions are set, and a rule changes them one
// after another: the constructor waits until every attribute the object
// writes is writable. The steps are short, so that the object is usable
// soon after the rule's work, and their number bounds the whole wait.
constexpr long kPermissionStepNs = 5L * 1000 * 1000;
constexpr int kPermissionSteps = 200;

class PermissionWait {
 public:
  // False, without a pause, once the bound is reached.
  bool pause() {
    if (steps_left_ == 0) return false;
    --steps_left_;
    const timespec step{0, kPermissionStepNs};
    // A pause cut short by a signal is only a shorter step: the count of
    // steps still bounds the wait.
    (void)nanosleep(&step, nullptr);
    return true;
  }

 private:
  int steps_left_ = kPermissionSteps;
};

int open_duty_attribute(const char *duty_path, PermissionWait &wait) {
  int fd = open(duty_path, O_RDWR | O_CLOEXEC);
  while (fd < 0 && errno == EACCES && wait.pause()) fd = open(duty_path, O_RDWR | O_CLOEXEC);
  return fd;
}

// Only a refusal is waited for; an attribute missing, or still refused at
// the bound, is left to the operation that writes it, which says so.
void wait_until_writable(const char *path, PermissionWait &wait) {
  if (path == nullptr) return;
  while (faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0 && errno == EACCES && wait.pause()) {
  }
}

const char *shown(const char *path) { return path != nullptr ? path : "(null)"; }

// The write of set_period with its line; true when the write was taken.
bool write_period(const char *period_path, uint32_t period_ns) {
  if (write_file(period_path, "%u", static_cast<unsigned>(period_ns)) >= 0) return true;
  say("%s Unable to set period", period_path);
  return false;
}

// The read of get_period with its line; period_ns is set only when it was read.
bool read_period(const char *period_path, uint32_t &period_ns) {
  unsigned read_ns = 0;
  if (read_file(period_path, "%u", &read_ns) < 0) {
    say("%s Unable to get period", period_path);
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
    panic("Dutyport: export=%p enable=%p period=%p duty=%p required path is NULL",
          static_cast<void *>(_export_path), static_cast<void *>(_enable_path),
          static_cast<void *>(_period_path), static_cast<void *>(_duty_path));
  }

  // A channel that is already exported refuses the write; it is usable all the same.
  (void)write_file(_export_path, "%u", static_cast<unsigned>(channel));
  std::free(_export_path);
  _export_path = nullptr;

  PermissionWait wait;
  _fd = open_duty_attribute(_duty_path, wait);
  if (_fd < 0) {
    panic("LinuxDutyport:Unable to open file %s: %s", _duty_path, std::strerror(errno));
  }
  wait_until_writable(_period_path, wait);
  wait_until_writable(_enable_path, wait);
  wait_until_writable(_polarity_path, wait);
  std::free(_duty_path);
  _duty_path = nullptr;
}

Dutyport_Base::~Dutyport_Base() {
  close(_fd);
  std::free(_polarity_path);
  std::free(_enable_path);
  std::free(_period_path);
}

void Dutyport_Base::enable(bool on) {
  if (write_file(_enable_path, "%u", on ? 1u : 0u) < 0) {
    say("%s Unable to %s", _enable_path, on ? "enable" : "disable");
  }
}

bool Dutyport_Base::is_enabled() const {
  unsigned enabled = 0;
  if (read_file(_enable_path, "%u", &enabled) < 0) {
    say("%s Unable to get status", _enable_path);
    return false;
  }
  return enabled != 0;
}

void Dutyport_Base::set_period(uint32_t period_ns) { (void)write_period(_period_path, period_ns); }

uint32_t Dutyport_Base::get_period() const {
  uint32_t period_ns = 0;
  return read_period(_period_path, period_ns) ? period_ns : 0;
}

void Dutyport_Base::set_freq(uint32_t freq_hz) {
  if (freq_hz == 0) {
    say("freq can't be 0");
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
  if (write(_fd, digits, length) != static_cast<ssize_t>(length)) return false;
  _duty_cycle = duty_ns;
  return true;
}

uint32_t Dutyport_Base::get_duty_cycle() const { return _duty_cycle; }

bool Dutyport_Base::set_period_and_duty_cycle(uint32_t period_ns, uint32_t duty_ns) {
  if (duty_ns > period_ns) {
    say("%s Refused duty cycle %u above period %u", _period_path, static_cast<unsigned>(duty_ns),
        static_cast<unsigned>(period_ns));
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
  const char *word = polarity == NORMAL ? "normal" : "inversed";
  if (write_file(_polarity_path, "%s", word) < 0) {
    say("%s Unable to set polarity", shown(_polarity_path));
  }
}

Dutyport_Base::Polarity Dutyport_Base::get_polarity() {
  char word[16] = {};
  if (read_file(_polarity_path, "%15s", word) < 0) {
    say("%s Unable to get polarity", shown(_polarity_path));
    return NORMAL;
  }
  return std::strncmp(word, "normal", sizeof word) == 0 ? NORMAL : INVERSE;
}
