// SPDX-License-Identifier: MIT
// Runs inside a kernel guest whose init started Debian's own udevd with the
// project's rule: the simulated chip found by name, used by a member of the
// pwm group, by a user outside it and by root, through the rule as it is
// and behind a slow rule; then the figures of 50 exports in a row.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "Dutyport.h"
#include "identity.h"
#include "report.h"
#include "sysfs.h"
#include "timings.h"

namespace {

constexpr uint32_t kPeriodNs = 20000000;
constexpr unsigned kCycles = 50;
const char *const kAttributes[] = {"period", "duty_cycle", "enable", "polarity"};
const char *const kSlowRulePath = "/etc/udev/rules.d/59-dutyport-slow.rules";

struct Chip {
  unsigned number;
  std::string folder;  // /sys/class/pwm/pwmchipN
  std::string channel(unsigned channel, const std::string &attribute = "") const {
    const std::string path = folder + "/pwm" + std::to_string(channel);
    return attribute.empty() ? path : path + "/" + attribute;
  }
};

Chip chip_named(const char *name) {
  const int number = Dutyport::find_chip(name);
  if (number < 0) return Chip{0, ""};
  const auto unsigned_number = static_cast<unsigned>(number);
  return Chip{unsigned_number, "/sys/class/pwm/pwmchip" + std::to_string(unsigned_number)};
}

bool run_command(const std::string &command) { return std::system(command.c_str()) == 0; }
bool settle() { return run_command("udevadm settle --timeout=30"); }

bool given_to_group(const std::string &path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && status.st_gid == kPwmGroup &&
         (status.st_mode & S_IWGRP) != 0;
}

bool left_to_root(const std::string &path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && status.st_gid == 0;
}

// The exit status of a child that exited, or a text that says it did not.
std::string ending(const ChildOutcome &outcome) {
  const int status = outcome.wait_status;
  if (WIFEXITED(status)) return "status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "wait status " + std::to_string(status);
}

// A child's own check lines go to the console; its verdict joins ours.
void absorb(Report &report, const std::string &name, const ChildOutcome &outcome) {
  std::fputs(outcome.output.c_str(), stdout);
  report.check(name, ending(outcome) == "status 0", ending(outcome));
}

// In a child: ends it with status 1 unless every check passed.
class ChildChecks {
 public:
  void check(const std::string &name, bool passed, const std::string &detail = "") {
    report_.check(name, passed, detail);
    failed_ = failed_ || !passed;
  }
  void expect_text(const std::string &name, const std::string &actual,
                   const std::string &expected) {
    report_.expect_text(name, actual, expected);
    failed_ = failed_ || actual != expected;
  }
  ~ChildChecks() {
    std::fflush(stdout);
    if (failed_) std::exit(1);
  }
  ChildChecks() = default;
  ChildChecks(const ChildChecks &) = delete;
  ChildChecks &operator=(const ChildChecks &) = delete;

 private:
  Report report_;
  bool failed_ = false;
};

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
}

void check_rule_on_chip_add(Report &report, const Chip &chip) {
  report.check("the chip's export given to pwm", given_to_group(chip.folder + "/export"));
  report.check("the chip's unexport given to pwm", given_to_group(chip.folder + "/unexport"));
  report.check("the chip's npwm left to root", left_to_root(chip.folder + "/npwm"));
}

void check_rule_on_export(Report &report, const Chip &chip, unsigned channel) {
  bool all_given = true;
  for (const char *attribute : kAttributes) {
    all_given = all_given && given_to_group(chip.channel(channel, attribute));
  }
  report.check("the channel's four attributes given to pwm", all_given);
  report.check("the channel's capture left to root",
               left_to_root(chip.channel(channel, "capture")));
  report.check("the channel's uevent left to root", left_to_root(chip.channel(channel, "uevent")));
}

bool unexport(const Chip &chip, unsigned channel) {
  return sysfs::write_value(chip.folder + "/unexport", std::to_string(channel)) == 0;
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

std::string refused_line(const Chip &chip, unsigned channel, const char *why) {
  return "LinuxDutyport:Unable to open file " + chip.channel(channel, "duty_cycle") + ": " + why +
         "\n";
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

// The newest of the attributes' change times: the moment the rule's last
// program changed the last of them (file times tick with the kernel's
// coarse clock, a few milliseconds).
timespec rule_finished(const Chip &chip, unsigned channel) {
  timespec newest{};
  for (const char *attribute : kAttributes) {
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
  for (const char *attribute : kAttributes) {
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
}

void check_cycles(Report &report, const Chip &chip) {
  absorb(report, "member of pwm: cycles", run_as(kMember, [&] { cycle_as_member(chip); }));
  report.check("cycles: udev settles", settle());
}

// As the identity for file access, keeping root's saved id to take back.
bool act_as(const Identity &identity) {
  if (identity.uid == 0) return seteuid(0) == 0 && setegid(0) == 0;
  const gid_t groups[] = {identity.extra_group};
  return seteuid(0) == 0 && setgroups(identity.extra_group != 0 ? 1 : 0, groups) == 0 &&
         setegid(identity.gid) == 0 && seteuid(identity.uid) == 0;
}

bool remove_simulated_chip() { return syscall(SYS_delete_module, "pwm_sim", O_NONBLOCK) == 0; }

bool load_simulated_chip() {
  const int fd = open("/pwm_sim.ko", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool loaded = syscall(SYS_finit_module, fd, "", 0) == 0;
  close(fd);
  return loaded;
}

// What every operation of an object whose chip is gone prints.
std::string lines_of_a_gone_chip(const Chip &chip, unsigned channel) {
  const auto line = [&](const char *attribute, const char *what) {
    return "LinuxDutyport: " + chip.channel(channel, attribute) + " Unable to " + what + "\n";
  };
  return line("enable", "enable") + line("enable", "get status") + line("period", "set period") +
         line("period", "get period") + line("period", "set period") +
         line("period", "get period") + line("period", "get period") +
         line("polarity", "set polarity") + line("polarity", "get polarity");
}

// The object's chip goes away while it lives: root unexports the channel
// (an exported channel holds the module) and removes the simulated chip's
// module. Every later operation says so and gives its neutral result; once
// the module is back, a new object works.
void fault_as(const Chip &chip, const Identity &identity) {
  ChildChecks checks;
  const unsigned channel = 0;
  checks.check("act as " + std::string(identity.name), act_as(identity));
  std::vector<std::pair<std::string, bool>> outcomes;
  const auto note = [&](const char *name, bool passed) { outcomes.emplace_back(name, passed); };
  std::string printed = capture_stdout([&] {
    Dutyport port(static_cast<uint8_t>(chip.number), static_cast<uint8_t>(channel));
    note("duty cycle taken before", port.set_duty_cycle(kPeriodNs / 4));
    // Settled first, so that the rule's programs find the channel they were sent for.
    note("the chip removed", act_as(kRoot) && settle() && unexport(chip, channel) &&
                                 remove_simulated_chip() && act_as(identity));
    port.enable(true);
    note("is_enabled gives false", !port.is_enabled());
    port.set_period(kPeriodNs);
    note("get_period gives 0", port.get_period() == 0);
    port.set_freq(50);
    note("get_freq gives 0", port.get_freq() == 0);
    note("set_duty_cycle refused", !port.set_duty_cycle(kPeriodNs / 8));
    note("set_period_and_duty_cycle refused", !port.set_period_and_duty_cycle(kPeriodNs, 0));
    port.set_polarity(Dutyport::INVERSE);
    note("get_polarity gives normal", port.get_polarity() == Dutyport::NORMAL);
  });
  for (const auto &[name, passed] : outcomes) {
    checks.check(identity.name + std::string(": ") + name, passed);
  }
  checks.expect_text(std::string(identity.name) + ": a line for each operation", printed,
                     lines_of_a_gone_chip(chip, channel));
  checks.check(std::string(identity.name) + ": the chip back",
               act_as(kRoot) && load_simulated_chip() && settle() && act_as(identity));
  const Chip again = chip_named("pwm-sim");
  bool works = false;
  printed = capture_stdout([&] {
    Dutyport port(static_cast<uint8_t>(again.number), static_cast<uint8_t>(channel));
    port.set_period(kPeriodNs);
    works = port.set_duty_cycle(kPeriodNs / 4) && port.get_period() == kPeriodNs;
  });
  const std::string who = identity.name;
  checks.check(who + ": a new object works", works);
  checks.expect_text(who + ": the new object printed nothing", printed, "");
  checks.check(who + ": unexport", act_as(kRoot) && settle() && unexport(again, channel));
}

void check_faults(Report &report) {
  for (const Identity *identity : {&kRoot, &kMember}) {
    const Chip chip = chip_named("pwm-sim");
    absorb(report, std::string(identity->name) + ": the chip gone under a live object",
           run_in_child([&] {
             alarm(60);
             fault_as(chip, *identity);
           }));
    report.check("settled after the chip came back", settle());
  }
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
  check_member(report, chip);
  check_cycles(report, chip);
  check_outsider(report, chip);
  check_slow_rules(report, chip);
  check_root(report, chip);
  check_faults(report);
  check_udevd_log(report);
  return report.finish();
}
