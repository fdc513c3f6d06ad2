// SPDX-License-Identifier: MIT
// Runs inside the test guest, against the real PWM core and sysfs code of
// the kernel, with pwm_sim.ko as pwmchip0 (channels 0 to 3). Checks what a
// folder of plain files cannot show: the kernel creating the channel on
// export, refusing values and taking every write as a whole new value.
// Where the kernel's lines differ, the running line's row of kernel_line.h
// gives the expectation.
#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "Dutyport.h"
#include "capture.h"
#include "kernel_line.h"
#include "period_duty_checks.h"
#include "report.h"
#include "sysfs.h"
#include "waveform_checks.h"

namespace {

constexpr unsigned kChannel = 1;
constexpr unsigned kFreshChannel = 2;
constexpr unsigned kMissingChannel = 4;
constexpr uint32_t kPeriodNs = 20000000;

// What the kernel itself holds for the channel.
std::string period_of(unsigned channel) { return sysfs::channel_value(channel, "period"); }
std::string duty_of(unsigned channel) { return sysfs::channel_value(channel, "duty_cycle"); }
std::string enable_of(unsigned channel) { return sysfs::channel_value(channel, "enable"); }
std::string polarity_of(unsigned channel) { return sysfs::channel_value(channel, "polarity"); }

// The error number of a direct export write, 0 when the kernel took it.
unsigned long export_error(unsigned channel) {
  return static_cast<unsigned long>(
      sysfs::write_value(sysfs::export_path(), std::to_string(channel)));
}

std::string diagnostic(unsigned channel, const std::string &attribute, const std::string &what) {
  return "LinuxDutyport: " + sysfs::channel_path(channel, attribute) + " Unable to " + what + "\n";
}

// How a check names the outcome it expects.
std::string outcome(bool taken) { return taken ? "taken" : "refused"; }

void set_driver_parameter(Report &report, const std::string &name, const std::string &value) {
  report.check("driver parameter " + name + "=" + value,
               sysfs::write_value(sysfs::driver_parameter_path(name), value) == 0);
}

void check_period_settings(Report &report, const KernelLine &line, Dutyport &port) {
  struct Case {
    const char *name;
    std::function<void()> set;
    uint32_t period_ns;
    uint32_t freq_hz;
  };
  const std::vector<Case> cases = {
      {"set_freq(50)", [&] { port.set_freq(50); }, 20000000, 50},
      {"set_freq(3)", [&] { port.set_freq(3); }, 333333333, 3},
      {"set_period(1000000)", [&] { port.set_period(1000000); }, 1000000, 1000},
  };
  for (const Case &c : cases) {
    const std::string printed = capture_stdout(c.set);
    report.expect_text(std::string(c.name) + " prints nothing", printed, "");
    report.expect_text(std::string(c.name) + " reaches the kernel's period", period_of(kChannel),
                       std::to_string(c.period_ns));
    report.expect_number(std::string(c.name) + " get_period", port.get_period(), c.period_ns);
    report.expect_number(std::string(c.name) + " get_freq", port.get_freq(), c.freq_hz);
  }

  report.expect_text("set_freq(0) refused with its line", capture_stdout([&] { port.set_freq(0); }),
                     "LinuxDutyport: freq can't be 0\n");
  report.expect_text("set_freq(0) leaves the kernel's period", period_of(kChannel), "1000000");

  const bool zero_taken = line.stopped_takes_period_0;
  report.expect_text(
      "set_freq(2000000000) gives period 0, " + outcome(zero_taken) + " on a stopped channel",
      capture_stdout([&] { port.set_freq(2000000000); }),
      zero_taken ? "" : diagnostic(kChannel, "period", "set period"));
  report.expect_text("kernel's period after period 0 " + outcome(zero_taken), period_of(kChannel),
                     zero_taken ? "0" : "1000000");
}

void check_duty_cycle(Report &report, const KernelLine &line, Dutyport &port) {
  port.set_period(kPeriodNs);
  report.check("set_duty_cycle(1500000) taken", port.set_duty_cycle(1500000));
  report.expect_text("first duty cycle in the kernel", duty_of(kChannel), "1500000");
  report.check("second set_duty_cycle on the same descriptor taken", port.set_duty_cycle(500000));
  report.expect_text("second duty cycle in the kernel", duty_of(kChannel), "500000");
  report.expect_number("get_duty_cycle gives the second", port.get_duty_cycle(), 500000);

  const bool above_taken = line.stopped_takes_duty_above_period;
  const std::string above = "duty cycle above the period " + outcome(above_taken);
  const uint32_t above_ns = kPeriodNs + 1;
  const uint32_t kept_ns = above_taken ? above_ns : 500000;
  bool taken = !above_taken;
  const std::string printed = capture_stdout([&] { taken = port.set_duty_cycle(above_ns); });
  report.check(above + " on a stopped channel", taken == above_taken);
  report.expect_text(above + ", printing nothing", printed, "");
  report.expect_number("get_duty_cycle after the " + above, port.get_duty_cycle(), kept_ns);
  report.expect_text("kernel's duty cycle after the " + above, duty_of(kChannel),
                     std::to_string(kept_ns));
  // A duty cycle that a stopped channel took is refused when enabling.
  report.expect_text("enable after the " + above, capture_stdout([&] { port.enable(true); }),
                     above_taken ? diagnostic(kChannel, "enable", "enable") : "");
  report.check("is_enabled after the " + above, port.is_enabled() != above_taken);
  port.enable(false);

  report.check("duty cycle equal to the period taken", port.set_duty_cycle(kPeriodNs));
  report.expect_text("duty cycle equal to the period in the kernel", duty_of(kChannel),
                     std::to_string(kPeriodNs));
  report.check("duty cycle back to 500000", port.set_duty_cycle(500000));
}

void check_enable(Report &report, Dutyport &port) {
  port.enable(true);
  report.check("enable(true) then is_enabled", port.is_enabled());
  report.expect_text("enable(true) in the kernel", enable_of(kChannel), "1");
  port.enable(false);
  report.check("enable(false) then not is_enabled", !port.is_enabled());
  report.expect_text("enable(false) in the kernel", enable_of(kChannel), "0");
}

// Every line refuses what would leave a running output without a valid
// waveform, at the write itself.
void check_running_output(Report &report, Dutyport &port) {
  port.enable(true);
  bool taken = true;
  const std::string printed = capture_stdout([&] { taken = port.set_duty_cycle(kPeriodNs + 1); });
  report.check("duty cycle above the period refused on a running output", !taken);
  report.expect_text("refused duty cycle on a running output prints nothing", printed, "");
  report.expect_text("running output keeps the kernel's duty cycle", duty_of(kChannel), "500000");
  report.expect_text("period below the duty cycle refused on a running output with its line",
                     capture_stdout([&] { port.set_period(400000); }),
                     diagnostic(kChannel, "period", "set period"));
  report.expect_text("period 0 refused on a running output with its line",
                     capture_stdout([&] { port.set_freq(2000000000); }),
                     diagnostic(kChannel, "period", "set period"));
  report.expect_text("running output keeps the kernel's period", period_of(kChannel),
                     std::to_string(kPeriodNs));
  port.enable(false);
}

// A period below the duty cycle is the state of a duty cycle above the
// period, reached from the other side.
void check_period_below_duty(Report &report, const KernelLine &line, Dutyport &port) {
  const bool taken = line.stopped_takes_duty_above_period;
  const std::string below = "period below the duty cycle " + outcome(taken);
  report.expect_text(below + " on a stopped channel",
                     capture_stdout([&] { port.set_period(400000); }),
                     taken ? "" : diagnostic(kChannel, "period", "set period"));
  report.expect_text("kernel's period after the " + below, period_of(kChannel),
                     taken ? "400000" : std::to_string(kPeriodNs));
  port.set_period(kPeriodNs);
}

void check_polarity(Report &report, Dutyport &port) {
  struct Case {
    Dutyport_Base::Polarity polarity;
    const char *word;
  };
  for (const Case &c : {Case{Dutyport::INVERSE, "inversed"}, Case{Dutyport::NORMAL, "normal"}}) {
    port.set_polarity(c.polarity);
    report.check(std::string("get_polarity after setting ") + c.word,
                 port.get_polarity() == c.polarity);
    report.expect_text(std::string("kernel's polarity after setting ") + c.word,
                       polarity_of(kChannel), c.word);
  }
}

// A fresh channel has period 0. Enabling it is refused on every line; what
// a stopped channel takes before a period is set depends on the line.
void check_fresh_channel(Report &report, const KernelLine &line) {
  Dutyport fresh(0, kFreshChannel);
  report.expect_text("fresh channel has period 0", period_of(kFreshChannel), "0");

  const bool duty_taken = line.stopped_takes_duty_while_period_0;
  // Even 0, which a host writes first to leave room for any period.
  report.check("duty cycle 0 while the period is 0 " + outcome(duty_taken),
               fresh.set_duty_cycle(0) == duty_taken);
  const std::string duty = "duty cycle while the period is 0 " + outcome(duty_taken);
  const uint32_t duty_ns = duty_taken ? 1000 : 0;
  bool taken = !duty_taken;
  report.expect_text(duty + ", printing nothing",
                     capture_stdout([&] { taken = fresh.set_duty_cycle(1000); }), "");
  report.check(duty, taken == duty_taken);
  report.expect_number("get_duty_cycle after the " + duty, fresh.get_duty_cycle(), duty_ns);
  report.expect_text("kernel's duty cycle after the " + duty, duty_of(kFreshChannel),
                     std::to_string(duty_ns));

  report.expect_text("enable while the period is 0 refused with its line",
                     capture_stdout([&] { fresh.enable(true); }),
                     diagnostic(kFreshChannel, "enable", "enable"));
  report.check("refused enable leaves the output off", !fresh.is_enabled());

  const bool polarity_taken = line.stopped_takes_polarity_while_period_0;
  const std::string polarity = "polarity while the period is 0 " + outcome(polarity_taken);
  report.expect_text(polarity, capture_stdout([&] { fresh.set_polarity(Dutyport::INVERSE); }),
                     polarity_taken ? "" : diagnostic(kFreshChannel, "polarity", "set polarity"));
  report.check("get_polarity after the " + polarity,
               fresh.get_polarity() == (polarity_taken ? Dutyport::INVERSE : Dutyport::NORMAL));
}

// A driver that describes waveforms never sees the period of a stopped
// channel, so its limit shows when enabling.
void check_period_limit(Report &report, const KernelLine &line, Dutyport &port) {
  const bool at_enable = line.sim_describes_waveforms;
  report.expect_text(std::string("period over the driver's limit ") +
                         (at_enable ? "taken on a stopped channel" : "refused with its line"),
                     capture_stdout([&] { port.set_period(40000000); }),
                     at_enable ? "" : diagnostic(kChannel, "period", "set period"));
  report.expect_text("kernel's period after the period over the driver's limit",
                     period_of(kChannel), at_enable ? "40000000" : std::to_string(kPeriodNs));
  if (!at_enable) return;
  report.expect_text("enable with the period over the driver's limit refused with its line",
                     capture_stdout([&] { port.enable(true); }),
                     diagnostic(kChannel, "enable", "enable"));
  report.check("the refused enable leaves the output off", !port.is_enabled());
}

void check_driver_refusals(Report &report, const KernelLine &line, Dutyport &port) {
  set_driver_parameter(report, "max_period_ns", "30000000");
  check_period_limit(report, line, port);
  report.expect_text("period under the driver's limit taken",
                     capture_stdout([&] { port.set_period(25000000); }), "");
  report.expect_number("period under the driver's limit read back", port.get_period(), 25000000);
  set_driver_parameter(report, "max_period_ns", "0");
  port.set_period(kPeriodNs);

  set_driver_parameter(report, "fixed_polarity_while_enabled", "Y");
  port.enable(true);
  report.expect_text("polarity change on a running output refused with its line",
                     capture_stdout([&] { port.set_polarity(Dutyport::INVERSE); }),
                     diagnostic(kChannel, "polarity", "set polarity"));
  report.check("driver's refusal keeps the polarity normal",
               port.get_polarity() == Dutyport::NORMAL);
  port.enable(false);
  port.set_polarity(Dutyport::INVERSE);
  report.check("polarity change on a stopped output taken",
               port.get_polarity() == Dutyport::INVERSE);
  port.set_polarity(Dutyport::NORMAL);
  set_driver_parameter(report, "fixed_polarity_while_enabled", "N");
}

void check_second_object(Report &report, Dutyport &port) {
  report.expect_number("exporting an exported channel gives EBUSY", export_error(kChannel), EBUSY);
  Dutyport second(0, kChannel);
  report.check("second object sets the duty cycle", second.set_duty_cycle(700000));
  report.expect_text("second object's duty cycle in the kernel", duty_of(kChannel), "700000");
  report.expect_number("second object reads the period", second.get_period(), kPeriodNs);
  report.check("first object still sets the duty cycle", port.set_duty_cycle(600000));
  report.expect_text("first object's duty cycle in the kernel", duty_of(kChannel), "600000");
}

void check_destruction(Report &report) {
  Dutyport_Base *port = new Dutyport(0, kChannel);
  port->enable(true);
  port->set_duty_cycle(800000);
  delete port;
  report.check("destroyed object leaves the channel exported",
               sysfs::exists(sysfs::channel_path(kChannel)));
  report.expect_text("destroyed object leaves the output on", enable_of(kChannel), "1");
  report.expect_text("destroyed object leaves the duty cycle", duty_of(kChannel), "800000");
  report.expect_text("destroyed object leaves the period", period_of(kChannel),
                     std::to_string(kPeriodNs));
}

void check_missing_channel(Report &report) {
  report.expect_number("exporting a channel the chip lacks gives ENODEV",
                       export_error(kMissingChannel), ENODEV);
  const ChildOutcome outcome = run_in_child([] { Dutyport lacking(0, kMissingChannel); });
  report.check("object for a channel the chip lacks ends the process",
               WIFEXITED(outcome.wait_status) && WEXITSTATUS(outcome.wait_status) != 0,
               "wait status " + std::to_string(outcome.wait_status));
  report.expect_text("the end comes with the open message", outcome.output,
                     "LinuxDutyport:Unable to open file " +
                         sysfs::channel_path(kMissingChannel, "duty_cycle") +
                         ": No such file or directory\n");
}

// Objects of several programs made at one moment for one channel that is
// not exported: each export but the first is refused (EBUSY) while the
// first is under way, and the constructor waits for the channel's files
// rather than ending the process.
void check_simultaneous_constructors(Report &report) {
  constexpr unsigned kRaceChannel = 3;
  constexpr int kRounds = 20;
  constexpr int kPrograms = 6;
  std::string unexport = sysfs::export_path();
  unexport.replace(unexport.size() - std::string("export").size(), std::string::npos, "unexport");
  const bool exported_before = sysfs::exists(sysfs::channel_path(kRaceChannel));
  int failed = 0;
  std::string first_failure;
  for (int round = 0; round < kRounds; ++round) {
    if (sysfs::exists(sysfs::channel_path(kRaceChannel))) {
      (void)sysfs::write_value(unexport, std::to_string(kRaceChannel));
    }
    int start[2];
    if (pipe(start) != 0) break;
    std::vector<pid_t> programs;
    for (int program = 0; program < kPrograms; ++program) {
      const pid_t child = fork();
      if (child == 0) {
        close(start[1]);
        char go = 0;
        (void)read(start[0], &go, 1);
        // Made, or the process ends with status 1.
        const Dutyport port(0, kRaceChannel);
        _exit(0);
      }
      if (child > 0) programs.push_back(child);
    }
    close(start[0]);
    close(start[1]);
    for (const pid_t child : programs) {
      int status = 0;
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) continue;
      ++failed;
      if (first_failure.empty()) first_failure = "wait status " + std::to_string(status);
    }
  }
  report.expect_number("objects made at once for a channel not exported, failed of " +
                           std::to_string(kRounds * kPrograms),
                       static_cast<unsigned long>(failed), 0);
  if (failed != 0) std::printf("first failure: %s\n", first_failure.c_str());
  if (!exported_before) (void)sysfs::write_value(unexport, std::to_string(kRaceChannel));
}

}  // namespace

int main() {
  Report report;
  const std::string release = running_kernel_release();
  const KernelLine *line = kernel_line_of(release);
  report.check("kernel " + release + " has a row in kernel_line.cpp", line != nullptr);
  if (line == nullptr) return report.finish();
  std::printf("expectations of line %s for kernel %s\n", line->line, release.c_str());
  std::fflush(stdout);

  report.check("pwm1/ absent before the export", !sysfs::exists(sysfs::channel_path(kChannel)));
  {
    Dutyport port(0, kChannel);
    report.check("export creates pwm1/ at once",
                 sysfs::exists(sysfs::channel_path(kChannel, "period")));
    report.expect_text("new channel has period 0", period_of(kChannel), "0");
    check_period_settings(report, *line, port);
    check_duty_cycle(report, *line, port);
    check_enable(report, port);
    check_running_output(report, port);
    check_period_below_duty(report, *line, port);
    check_polarity(report, port);
    check_driver_refusals(report, *line, port);
    check_second_object(report, port);
  }
  check_fresh_channel(report, *line);
  check_destruction(report);
  check_missing_channel(report);
  check_simultaneous_constructors(report);
  check_period_duty_and_find_chip(report);
  check_waveform_class(report, *line);
  return report.finish();
}
