// SPDX-License-Identifier: MIT
#include "period_duty_checks.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Dutyport.h"
#include "capture.h"
#include "sysfs.h"

namespace {

constexpr unsigned kFreshChannel = 0;
constexpr unsigned kStartChannel = 3;

struct Values {
  uint32_t period_ns;
  uint32_t duty_ns;
};

// A state in which the kernel takes the two writes in one order only.
struct Start {
  const char *name;
  Values held;
  bool enabled;
  Values wanted;
  // What a host writing by hand might write first, which the kernel refuses.
  const char *refused_first;
};

// In an order that the kernel takes from any valid state, and from a period
// of 0 once the period is set (a check that failed before may leave one).
bool set_by_hand(unsigned channel, const Start &start) {
  std::vector<std::pair<const char *, uint32_t>> steps = {{"enable", 0},
                                                          {"duty_cycle", 0},
                                                          {"period", start.held.period_ns},
                                                          {"duty_cycle", start.held.duty_ns},
                                                          {"enable", start.enabled ? 1 : 0}};
  if (sysfs::channel_value(channel, "period") == "0") steps.insert(steps.begin(), steps[2]);
  for (const auto &[attribute, value] : steps) {
    if (sysfs::write_value(sysfs::channel_path(channel, attribute), std::to_string(value)) != 0) {
      return false;
    }
  }
  return true;
}

void check_call(Report &report, Dutyport &port, unsigned channel, const std::string &start,
                const Values &wanted) {
  bool taken = false;
  const std::string printed = capture_stdout(
      [&] { taken = port.set_period_and_duty_cycle(wanted.period_ns, wanted.duty_ns); });
  report.check(start + ": set_period_and_duty_cycle taken", taken);
  report.expect_text(start + ": set_period_and_duty_cycle prints nothing", printed, "");
  report.expect_text(start + ": kernel's period", sysfs::channel_value(channel, "period"),
                     std::to_string(wanted.period_ns));
  report.expect_text(start + ": kernel's duty cycle", sysfs::channel_value(channel, "duty_cycle"),
                     std::to_string(wanted.duty_ns));
  report.expect_number(start + ": get_duty_cycle", port.get_duty_cycle(), wanted.duty_ns);
}

void check_fresh(Report &report, unsigned channel, const std::string &start, const Values &wanted) {
  Dutyport port(0, static_cast<uint8_t>(channel));
  report.expect_text(start + ": period 0", sysfs::channel_value(channel, "period"), "0");
  check_call(report, port, channel, start, wanted);
}

// A disabled channel is left out of the by-hand refusals: 6.12 and later
// take a duty cycle above the period while the output is off, 6.1 does not.
void check_start(Report &report, Dutyport &port, const Start &start) {
  const std::string name = start.name;
  if (start.enabled) {
    report.check(name + ": start set by hand", set_by_hand(kStartChannel, start));
    const uint32_t value = std::string(start.refused_first) == "period" ? start.wanted.period_ns
                                                                        : start.wanted.duty_ns;
    const int error = sysfs::write_value(sysfs::channel_path(kStartChannel, start.refused_first),
                                         std::to_string(value));
    report.check(name + ": by hand, " + start.refused_first + " first is refused", error != 0,
                 "the kernel took it");
  }
  report.check(name + ": start set by hand for the call", set_by_hand(kStartChannel, start));
  check_call(report, port, kStartChannel, name, start.wanted);
  report.expect_text(name + ": output still " + (start.enabled ? "on" : "off"),
                     sysfs::channel_value(kStartChannel, "enable"), start.enabled ? "1" : "0");
}

void check_find_chip(Report &report) {
  int chip = -2;
  std::string printed = capture_stdout([&] { chip = Dutyport::find_chip("pwm-sim"); });
  report.check("find_chip(\"pwm-sim\") gives chip 0", chip == 0, "got " + std::to_string(chip));
  report.expect_text("find_chip(\"pwm-sim\") prints nothing", printed, "");

  printed = capture_stdout([&] { chip = Dutyport::find_chip("pwm-none"); });
  report.check("find_chip(\"pwm-none\") gives -1", chip == -1, "got " + std::to_string(chip));
  report.expect_text("find_chip(\"pwm-none\") says so", printed,
                     "LinuxDutyport: /sys/class/pwm No chip of device pwm-none\n");
}

}  // namespace

void check_period_duty_and_find_chip(Report &report) {
  check_fresh(report, kFreshChannel, "fresh channel", {20000000, 1500000});
  // Not even a duty cycle of 0 fits a period of 0.
  check_fresh(report, kStartChannel, "fresh channel, duty cycle 0", {20000000, 0});

  const Start starts[] = {
      {"duty cycle above the new period, off",
       {20000000, 15000000},
       false,
       {10000000, 5000000},
       "period"},
      {"duty cycle above the new period, on",
       {20000000, 15000000},
       true,
       {10000000, 5000000},
       "period"},
      // The new duty cycle is above the present period.
      {"duty cycle below the new period, off",
       {1000000, 500000},
       false,
       {20000000, 1500000},
       "duty_cycle"},
      {"duty cycle below the new period, on",
       {1000000, 500000},
       true,
       {20000000, 1500000},
       "duty_cycle"},
  };
  Dutyport port(0, kStartChannel);
  for (const Start &start : starts) check_start(report, port, start);

  check_find_chip(report);
}
