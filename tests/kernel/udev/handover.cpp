// SPDX-License-Identifier: MIT
#include "handover.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "Dutyport.h"
#include "Dutyport_Waveform.h"
#include "child_checks.h"
#include "identity.h"
#include "kernel_line.h"
#include "sysfs.h"

namespace {

constexpr unsigned kEarlyChannel = 1;

std::string node_of(const Chip &chip) { return "/dev/pwmchip" + std::to_string(chip.number); }

// As a member: take the channel, run a waveform, read it back, stop it.
void drive_through_node(const Chip &chip) {
  ChildChecks checks;
  Dutyport_Waveform port(static_cast<uint8_t>(chip.number), 0);
  checks.check("member of pwm: the device opened and the channel taken", port.open_error() == 0,
               "open_error " + std::to_string(port.open_error()));
  checks.check("member of pwm: period and duty cycle through the device",
               port.set_period_and_duty_cycle(kPeriodNs, kPeriodNs / 4));
  port.enable(true);
  Dutyport_Waveform::Waveform present;
  checks.check("member of pwm: the waveform runs",
               port.get_waveform(present) && present.period_ns == kPeriodNs &&
                   present.duty_ns == kPeriodNs / 4 && present.offset_ns == 0);
  port.enable(false);
  checks.check("member of pwm: stopped", !port.is_enabled());
  checks.end();
}

}  // namespace

void check_char_device_node(Report &report, const Chip &chip) {
  const KernelLine *line = kernel_line_of(running_kernel_release());
  report.check("the kernel's line is known", line != nullptr, running_kernel_release());
  if (line == nullptr) return;
  const std::string node = node_of(chip);
  if (!line->sim_describes_waveforms) {
    report.check("no " + node + " on this line",
                 !Dutyport_Waveform::has_char_device(static_cast<uint8_t>(chip.number)));
    return;
  }
  struct stat status {};
  const bool there = stat(node.c_str(), &status) == 0 && S_ISCHR(status.st_mode);
  report.check(node + " is there", there);
  if (!there) return;
  report.expect_number(node + ": group pwm", status.st_gid, kPwmGroup);
  report.expect_number(node + ": mode 0660", status.st_mode & 07777, 0660);
  report.expect_number(node + ": owner root", status.st_uid, 0);
  absorb(report, "member of pwm: the channel through " + node,
         run_as(kMember, [&] { drive_through_node(chip); }));
  const ChildOutcome outside = run_as(kOutsider, [&] {
    Dutyport_Waveform port(static_cast<uint8_t>(chip.number), 0);
    std::exit(port.open_error() == EACCES ? 0 : 1);
  });
  report.check("outside pwm: " + node + " refused (EACCES)", ending(outside) == "status 0",
               outside.output);
}

void check_exported_before_udev(Report &report, const Chip &chip) {
  report.check("channel 1 exported before udevd", sysfs::exists(chip.channel(kEarlyChannel)));
  bool all_given = true;
  for (const char *attribute : kChannelAttributes) {
    all_given = all_given && given_to_group(chip.channel(kEarlyChannel, attribute));
  }
  report.check("the early channel's four attributes given to pwm", all_given);
  report.check("the early channel's uevent left to root",
               left_to_root(chip.channel(kEarlyChannel, "uevent")));
  absorb(report, "member of pwm: the early channel", run_as(kMember, [&] {
           ChildChecks checks;
           bool taken = false;
           const std::string printed = capture_stdout([&] {
             Dutyport port(static_cast<uint8_t>(chip.number), kEarlyChannel);
             port.set_period(kPeriodNs);
             taken = port.set_duty_cycle(kPeriodNs / 2) && port.get_period() == kPeriodNs;
           });
           checks.check("member of pwm: the early channel driven", taken);
           checks.expect_text("member of pwm: the early channel printed nothing", printed, "");
           checks.end();
         }));
  report.check("the early channel unexported", unexport(chip, kEarlyChannel) && settle());
}
