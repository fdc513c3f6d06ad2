// SPDX-License-Identifier: MIT
// Runs inside a kernel guest whose init started Debian's own udevd with the
// project's rule: the simulated chip found by name, a channel exported
// before udevd, the chip's device node, the chip used by a member of the
// pwm group, by a user outside it and by root, through the rule as it is
// and behind a slow rule; then the figures of 50 exports in a row.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "Dutyport.h"
#include "child_checks.h"
#include "cycles.h"
#include "faults.h"
#include "guest_chip.h"
#include "handover.h"
#include "identity.h"
#include "report.h"
#include "sysfs.h"
#include "timings.h"

namespace {

const char *const kSlowRulePath = "/etc/udev/rules.d/59-dutyport-slow.rules";

// Every operation of the object, each read back from the object and from
// the kernel's own files, then the combined setting. The checks are told
// after the object is gone, so that what it printed is all its own.
void check_operations(const Chip &chip, unsigned channel, const std::string &who) {
  std::vector<std::pair<std::string, bool>> outcomes;
  const auto note = [&](const char *name, bool passed) { outcomes.emplace_back(name, passed); };
  const auto kernel_holds = [&](const char *attribute, const std::string &expected) {
    return sysfs::read_value(chip.channel(channel, attribute)) == expected;
  };
  const std::string printed = capture_stdout([&] {
    Dutyport port(static_cast<uint8_t>(chip.number), static_cast<uint8_t>(channel));
    port.set_period(kPeriodNs);
    note("period read back", port.get_period() == kPeriodNs);
    note("duty cycle taken", port.set_duty_cycle(kPeriodNs / 4));
    note("duty cycle kept", port.get_duty_cycle() == kPeriodNs / 4);
    port.set_polarity(Dutyport::INVERSE);
    note("polarity read back", port.get_polarity() == Dutyport::INVERSE);
    port.enable(true);
    note("enable read back", port.is_enabled());
    note("period and duty cycle together",
         port.set_period_and_duty_cycle(kPeriodNs / 2, kPeriodNs / 8));
    note("the kernel's period", kernel_holds("period", std::to_string(kPeriodNs / 2)));
    note("the kernel's duty cycle", kernel_holds("duty_cycle", std::to_string(kPeriodNs / 8)));
    note("the kernel's polarity", kernel_holds("polarity", "inversed"));
    note("the kernel's enable", kernel_holds("enable", "1"));
    port.enable(false);
    port.set_polarity(Dutyport::NORMAL);
  });
  ChildChecks checks;
  for (const auto &[name, passed] : outcomes) checks.check(who + ": " + name, passed);
  checks.expect_text(who + ": no line printed", printed, "");
  checks.end();
}

void check_rule_on_chip_add(Report &report, const Chip &chip) {
  report.check("the chip's export given to pwm", given_to_group(chip.folder + "/export"));
  report.check("the chip's unexport given to pwm", given_to_group(chip.folder + "/unexport"));
  report.check("the chip's npwm left to root", left_to_root(chip.folder + "/npwm"));
}

void check_rule_on_export(Report &report, const Chip &chip, unsigned channel) {
  bool all_given = true;
  for (const char *attribute : kChannelAttributes) {
    all_given = all_given && given_to_group(chip.channel(channel, attribute));
  }
  report.check("the channel's four attributes given to pwm", all_given);
  report.check("the channel's capture left to root",
               left_to_root(chip.channel(channel, "capture")));
  report.check("the channel's uevent left to root", left_to_root(chip.channel(channel, "uevent")));
}

void check_member(Report &report, const Chip &chip) {
  absorb(report, "member of pwm: every operation",
         run_as(kMember, [&] { check_operations(chip, 0, "member of pwm"); }));
  check_rule_on_export(report, chip, 0);
  report.check("member of pwm: unexport", unexport(chip, 0) && settle());
}

// Root needs no rule; it is not kept waiting for one either.
void check_root(Report &report, const Chip &chip) {
  absorb(report, "root: every operation",
         run_as(kRoot, [&] { check_operations(chip, 0, "root"); }));
  report.check("root: unexport", settle() && unexport(chip, 0) && settle());
}

// A user outside the group can neither export nor open what root exported;
// the kernel's state stays as it was either way.
void check_outsider(Report &report, const Chip &chip) {
  const auto construct = [&](unsigned channel) {
    return run_as(kOutsider, [&] {
      Dutyport port(static_cast<uint8_t>(chip.number), static_cast<uint8_t>(channel));
      port.enable(true);
    });
  };
  const ChildOutcome fresh = construct(2);
  std::printf("outside pwm, channel not exported: \"%s\" (%s)\n", fresh.output.c_str(),
              ending(fresh).c_str());
  report.check("outside pwm: a fresh channel ends the process",
               fresh.output == refused_line(chip, 2, "No such file or directory") &&
                   ending(fresh) == "status 1");
  report.check("outside pwm: the channel stays unexported", !sysfs::exists(chip.channel(2)));

  report.check("root exports for the next check",
               sysfs::write_value(chip.folder + "/export", "2") == 0 && settle() &&
                   sysfs::write_value(chip.channel(2, "period"), std::to_string(kPeriodNs)) == 0);
  const ChildOutcome exported = construct(2);
  std::printf("outside pwm, channel exported by root: \"%s\" (%s)\n", exported.output.c_str(),
              ending(exported).c_str());
  report.check("outside pwm: an exported channel ends the process",
               exported.output == refused_line(chip, 2, "Permission denied") &&
                   ending(exported) == "status 1");
  report.expect_text("outside pwm: period unchanged", sysfs::read_value(chip.channel(2, "period")),
                     std::to_string(kPeriodNs));
  report.expect_text("outside pwm: still disabled", sysfs::read_value(chip.channel(2, "enable")),
                     "0");
  report.check("outside pwm: unexport", unexport(chip, 2) && settle());
}

bool install_slow_rule(const std::string &seconds) {
  std::ofstream rule(kSlowRulePath);
  rule << "SUBSYSTEM==\"pwm\", ACTION==\"change\", ENV{EXPORT}==\"pwm[0-9]*\", "
          "RUN+=\"/bin/sleep "
       << seconds << "\"\n";
  rule.close();
  return rule.good() && run_command("udevadm control --reload");
}

bool remove_slow_rule() {
  return std::remove(kSlowRulePath) == 0 && run_command("udevadm control --reload");
}

// A rule that sleeps before the project's: past the wait's bound the member
// sees the refusal and no hang, below it the object works.
void check_slow_rules(Report &report, const Chip &chip) {
  const unsigned channel = 3;
  report.check("slow rule past the bound installed", install_slow_rule("1.5"));
  const timespec started = now_realtime();
  const ChildOutcome past = run_as(kMember, [&] {
    Dutyport port(static_cast<uint8_t>(chip.number), static_cast<uint8_t>(channel));
  });
  const double waited_ms = milliseconds_between(started, now_realtime());
  std::printf("slow rule past the bound: \"%s\" (%s) after %.0f ms\n", past.output.c_str(),
              ending(past).c_str(), waited_ms);
  report.check("slow rule past the bound: a clean failure",
               past.output == refused_line(chip, channel, "Permission denied") &&
                   ending(past) == "status 1");
  report.check("slow rule past the bound: unexport",
               settle() && unexport(chip, channel) && settle());

  report.check("slow rule below the bound installed", install_slow_rule("0.5"));
  absorb(report, "slow rule below the bound: every operation",
         run_as(kMember, [&] { check_operations(chip, channel, "behind a slow rule"); }));
  report.check("slow rule below the bound: unexport", unexport(chip, channel) && settle());
  report.check("slow rule removed", remove_slow_rule());
}

// udevadm verify came with udev 253: bookworm's 252 has none, trixie's has.
void check_udevadm_verify(Report &report) {
  if (!run_command("udevadm verify --help >/dev/null 2>&1")) {
    std::puts("udevadm verify: not in this udev");
    return;
  }
  report.check("udevadm verify accepts the rule",
               run_command("udevadm verify /lib/udev/rules.d/60-dutyport.rules"));
}

// udevd says nothing elsewhere about a rule it could not read or a program
// that failed.
void check_udevd_log(Report &report) {
  std::ifstream log("/run/udevd.log");
  std::string line;
  std::string complaints;
  while (std::getline(log, line)) {
    const bool complaint = line.find("rror") != std::string::npos ||
                           line.find("failed") != std::string::npos ||
                           line.find("nvalid") != std::string::npos;
    const bool ours = line.find("pwm") != std::string::npos;
    if (complaint && ours) complaints += line + "; ";
  }
  report.check("udevd read /run/udevd.log", log.eof());
  report.check("udevd had nothing to say of the rule", complaints.empty(), complaints);
}

}  // namespace

int main() {
  Report report;
  const Chip chip = chip_named("pwm-sim");
  report.check("the simulated chip found by name", !chip.folder.empty());
  if (chip.folder.empty()) return report.finish();
  check_rule_on_chip_add(report, chip);
  check_exported_before_udev(report, chip);
  check_member(report, chip);
  check_char_device_node(report, chip);
  check_cycles(report, chip);
  check_outsider(report, chip);
  check_slow_rules(report, chip);
  check_root(report, chip);
  check_faults(report);
  check_udevadm_verify(report);
  check_udevd_log(report);
  return report.finish();
}
