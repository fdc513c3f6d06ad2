// SPDX-License-Identifier: MIT
// Runs inside the arm64 test guest, where pwmchip0 is the kernel's pwm-gpio
// driver on a line of QEMU's PL061 GPIO controller. Drives channel 0 through
// Dutyport from phase to phase and raises a second PL061 line (the marker)
// while each phase runs, so that QEMU's record of the lines, read on the
// host, splits into phases. The host measures the pulses; this program only
// announces what each phase asked for and checks what Dutyport itself reports.
//
// Usage: pwm_pin_test MARKER_LINE
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "Dutyport.h"
#include "marker_line.h"

namespace {

constexpr const char *kGpioChip = "/dev/gpiochip0";
constexpr const char *kVerdictTag = "PWM-PIN-VERDICT";
// The driver takes a new state at the end of the period running when it
// comes, and the writes of one change may straddle such an end: three of
// the longer periods and a margin put the marker after the whole change.
constexpr uint32_t kSettlePeriods = 3;
constexpr uint32_t kSettleMarginMs = 20;

struct Phase {
  const char *name;
  uint32_t period_ns;
  uint32_t duty_ns;
  Dutyport::Polarity polarity;
  bool enabled;
  uint32_t hold_ms;  // how long the marker stays up: tens of periods
};

const Phase kPhases[] = {
    {"50 Hz, 1.5 ms pulse", 20000000, 1500000, Dutyport::NORMAL, true, 1500},
    {"50 Hz, 2 ms pulse", 20000000, 2000000, Dutyport::NORMAL, true, 1500},
    {"100 Hz at 25 %", 10000000, 2500000, Dutyport::NORMAL, true, 1000},
    {"20 Hz at 90 %", 50000000, 45000000, Dutyport::NORMAL, true, 2500},
    {"100 Hz at 25 %, inversed", 10000000, 2500000, Dutyport::INVERSE, true, 1000},
    {"duty cycle 0", 10000000, 0, Dutyport::NORMAL, true, 500},
    {"duty cycle equal to the period", 10000000, 10000000, Dutyport::NORMAL, true, 500},
    {"disabled", 10000000, 10000000, Dutyport::NORMAL, false, 500},
    {"disabled, inversed", 10000000, 10000000, Dutyport::INVERSE, false, 500},
};

// The last phase is set by the dutyport command, as a user at the shell
// would: the chip by its device's name, the values in units.
constexpr Phase kCommandPhase = {
    "50 Hz at 7.5 % by the dutyport command", 20000000, 1500000, Dutyport::NORMAL, true, 1500};
const char *const kCommandLine[] = {"/dutyport",  "set",    "pwm-gpio", "0",
                                    "--freq",     "50Hz",   "--duty",   "7.5%",
                                    "--polarity", "normal", "--enable", nullptr};

// Then one by a Python script, through the module dutyport under Debian's
// python3 (tests/kernel/python/pin_phase.py holds the same settings).
constexpr Phase kPythonPhase = {
    "100 Hz at 30 % from Python", 10000000, 3000000, Dutyport::NORMAL, true, 1000};
const char *const kPythonLine[] = {"/usr/bin/python3", "/pin_phase.py", nullptr};

// A fresh channel: period 0, duty cycle 0, normal, off.
constexpr Phase kFreshChannel = {"fresh", 0, 0, Dutyport::NORMAL, false, 0};

void sleep_ms(uint32_t ms) {
  timespec left = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

const char *polarity_word(Dutyport::Polarity polarity) {
  return polarity == Dutyport::NORMAL ? "normal" : "inversed";
}

void announce(const Phase &phase) {
  std::printf("PWM-PIN-PHASE period_ns=%u duty_ns=%u polarity=%s enabled=%d name=%s\n",
              static_cast<unsigned>(phase.period_ns), static_cast<unsigned>(phase.duty_ns),
              polarity_word(phase.polarity), phase.enabled ? 1 : 0, phase.name);
  std::fflush(stdout);
}

// Moves the channel from one phase's settings to the next. The kernel
// refuses a duty cycle above the period, so the period goes first when it
// grows and last when it shrinks. Gives false when Dutyport reported a
// refused duty cycle; its other operations report on standard output.
bool apply(Dutyport &port, const Phase &from, const Phase &to) {
  if (from.enabled && !to.enabled) port.enable(false);
  if (from.polarity != to.polarity) port.set_polarity(to.polarity);
  bool duty_taken = true;
  if (to.period_ns > from.period_ns) {
    port.set_period(to.period_ns);
    duty_taken = port.set_duty_cycle(to.duty_ns);
  } else {
    duty_taken = port.set_duty_cycle(to.duty_ns);
    port.set_period(to.period_ns);
  }
  if (!from.enabled && to.enabled) port.enable(true);
  if (!duty_taken) {
    std::printf("FAIL %s: set_duty_cycle(%u) refused\n", to.name,
                static_cast<unsigned>(to.duty_ns));
  }
  return duty_taken;
}

uint32_t settle_ms(const Phase &from, const Phase &to) {
  const uint32_t longer_ns = from.period_ns > to.period_ns ? from.period_ns : to.period_ns;
  return kSettlePeriods * (longer_ns / 1000000) + kSettleMarginMs;
}

// Runs a command line and gives its exit status, -1 when it did not exit.
int run_command(const char *const *line) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    execv(line[0], const_cast<char *const *>(line));
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

int finish(int failures, const std::string &why) {
  if (failures == 0) {
    std::printf("%s: PASS %zu phases\n", kVerdictTag, sizeof kPhases / sizeof kPhases[0] + 2);
  } else {
    std::printf("%s: FAIL %s\n", kVerdictTag, why.c_str());
  }
  std::fflush(stdout);
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  char *end = nullptr;
  const unsigned long marker_number = argc == 2 ? std::strtoul(argv[1], &end, 10) : 0;
  if (argc != 2 || end == argv[1] || *end != '\0') {
    return finish(1, "usage: pwm_pin_test MARKER_LINE");
  }
  MarkerLine marker(kGpioChip, static_cast<unsigned>(marker_number));
  if (!marker.usable()) return finish(1, marker.error());
  std::printf("marker: line %lu of %s (%s)\n", marker_number, kGpioChip,
              marker.chip_label().c_str());

  // The chip is taken by its device's name, as a host on a board would.
  const int chip = Dutyport::find_chip("pwm-gpio");
  if (chip < 0) return finish(1, "no chip of device pwm-gpio");
  std::printf("find_chip(\"pwm-gpio\"): chip %d\n", chip);
  Dutyport port(static_cast<uint8_t>(chip), 0);
  int failures = 0;
  const Phase *previous = &kFreshChannel;
  for (const Phase &phase : kPhases) {
    announce(phase);
    if (!apply(port, *previous, phase)) ++failures;
    sleep_ms(settle_ms(*previous, phase));
    if (!marker.set(true)) return finish(1, marker.error());
    sleep_ms(phase.hold_ms);
    if (!marker.set(false)) return finish(1, marker.error());
    previous = &phase;
  }
  for (const auto &[phase, line] :
       {std::pair{&kCommandPhase, kCommandLine}, std::pair{&kPythonPhase, kPythonLine}}) {
    announce(*phase);
    const int command_status = run_command(line);
    if (command_status != 0) {
      std::printf("FAIL %s: exit status %d\n", phase->name, command_status);
      ++failures;
    }
    sleep_ms(settle_ms(*previous, *phase));
    if (!marker.set(true)) return finish(1, marker.error());
    sleep_ms(phase->hold_ms);
    if (!marker.set(false)) return finish(1, marker.error());
    previous = phase;
  }
  return finish(failures, std::to_string(failures) + " phases not set");
}
