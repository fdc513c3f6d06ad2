// SPDX-License-Identifier: MIT
#include "cycles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Dutyport.h"
#include "child_checks.h"
#include "guest_chip.h"
#include "identity.h"
#include "sysfs.h"
#include "timings.h"

namespace {

constexpr unsigned kCycles = 50;

// The newest of the attributes' change times: the moment the rule's last
// program changed the last of them (file times tick with the kernel's
// coarse clock, a few milliseconds).
timespec rule_finished(const Chip &chip, unsigned channel) {
  timespec newest{};
  for (const char *attribute : kChannelAttributes) {
    struct stat status {};
    if (stat(chip.channel(channel, attribute).c_str(), &status) != 0) continue;
    const timespec changed = status.st_ctim;
    if (milliseconds_between(newest, changed) > 0) newest = changed;
  }
  return newest;
}

// One export, use and unexport by the member; false with its line on failure.
bool one_cycle(const Chip &chip, unsigned channel, std::vector<double> &usable_ms,
               std::vector<double> &rule_ms) {
  const timespec exported = now_realtime();
  std::string printed = capture_stdout([&] {
    Dutyport port(static_cast<uint8_t>(chip.number), static_cast<uint8_t>(channel));
    const timespec usable = now_realtime();
    port.set_period(kPeriodNs);
    if (!port.set_duty_cycle(kPeriodNs / 20)) std::puts("duty cycle refused");
    port.set_polarity(Dutyport::NORMAL);
    port.enable(true);
    port.enable(false);
    usable_ms.push_back(milliseconds_between(exported, usable));
    rule_ms.push_back(milliseconds_between(exported, rule_finished(chip, channel)));
  });
  if (sysfs::write_value(chip.folder + "/unexport", std::to_string(channel)) != 0) {
    printed += "unexport refused\n";
  }
  std::fputs(printed.c_str(), stdout);
  return printed.empty();
}

bool all_writable(const Chip &chip, unsigned channel) {
  for (const char *attribute : kChannelAttributes) {
    if (access(chip.channel(channel, attribute).c_str(), W_OK) != 0) return false;
  }
  return true;
}

// Without the object: the export written directly and the attributes
// looked at every millisecond, to see when udev's work ends and whether the
// duty cycle is seen writable before the others are.
void probe_rule(const Chip &chip, std::vector<double> &writable_ms, std::vector<double> &rule_ms,
                unsigned &duty_first) {
  const timespec exported = now_realtime();
  if (sysfs::write_value(chip.folder + "/export", "1") != 0) return;
  bool seen_duty_alone = false;
  for (int tries = 0; tries < 2000 && !all_writable(chip, 1); ++tries) {
    seen_duty_alone = seen_duty_alone || access(chip.channel(1, "duty_cycle").c_str(), W_OK) == 0;
    const timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);
  }
  if (seen_duty_alone) ++duty_first;
  writable_ms.push_back(milliseconds_between(exported, now_realtime()));
  rule_ms.push_back(milliseconds_between(exported, rule_finished(chip, 1)));
  (void)sysfs::write_value(chip.folder + "/unexport", "1");
}

void cycle_as_member(const Chip &chip) {
  {
    std::vector<double> writable_ms;
    std::vector<double> probe_rule_ms;
    unsigned duty_first = 0;
    for (unsigned cycle = 0; cycle < 20; ++cycle) {
      probe_rule(chip, writable_ms, probe_rule_ms, duty_first);
    }
    std::printf("udev figures: probe: duty cycle writable before the others in %u of 20\n",
                duty_first);
    std::printf("udev figures: probe: all four writable: %s\n", spread_of(writable_ms).c_str());
    std::printf("udev figures: probe: the rule's last change: %s\n",
                spread_of(probe_rule_ms).c_str());
  }
  ChildChecks checks;
  std::vector<double> usable_ms;
  std::vector<double> rule_ms;
  std::vector<double> after_rule_ms;
  unsigned failed = 0;
  for (unsigned cycle = 0; cycle < kCycles; ++cycle) {
    if (!one_cycle(chip, 1, usable_ms, rule_ms)) ++failed;
  }
  for (std::size_t index = 0; index < usable_ms.size(); ++index) {
    after_rule_ms.push_back(usable_ms[index] - rule_ms[index]);
  }
  std::printf("udev figures: export to usable object: %s\n", spread_of(usable_ms).c_str());
  std::printf("udev figures: export to the rule's last change: %s\n", spread_of(rule_ms).c_str());
  std::printf("udev figures: usable object after the rule's last change: %s\n",
              spread_of(after_rule_ms).c_str());
  checks.check(std::to_string(kCycles) + " export, use, unexport cycles", failed == 0,
               std::to_string(failed) + " failed");
  checks.end();
}

}  // namespace

void check_cycles(Report &report, const Chip &chip) {
  absorb(report, "member of pwm: cycles", run_as(kMember, [&] { cycle_as_member(chip); }));
  report.check("cycles: udev settles", settle());
}
