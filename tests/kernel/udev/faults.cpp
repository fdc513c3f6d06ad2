// SPDX-License-Identifier: MIT
#include "faults.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "Dutyport.h"
#include "child_checks.h"
#include "guest_chip.h"
#include "identity.h"

namespace {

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
  checks.end();
}

}  // namespace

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
