// SPDX-License-Identifier: MIT
// The simulated chip rounds every length down to a whole microsecond, so
// the figures below say what the kernel and the hardware each made of a
// waveform.
#include "waveform_checks.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Dutyport_Waveform.h"
#include "capture.h"
#include "sysfs.h"

namespace {

using Waveform = Dutyport_Waveform::Waveform;

constexpr uint8_t kHeldChannel = 0;
constexpr uint8_t kExportedChannel = 1;
constexpr uint8_t kAbsentChip = 7;
// Given back by sysfs for the device while check_opened_for_writing runs.
constexpr uint8_t kFreeChannel = 3;
constexpr unsigned kNobody = 65534;
const std::string kNode = "/dev/pwmchip0";

std::string shown(const Waveform &waveform) {
  return std::to_string(waveform.period_ns) + "/" + std::to_string(waveform.duty_ns) + "+" +
         std::to_string(waveform.offset_ns);
}

std::string present(const Dutyport_Waveform &port) {
  Waveform waveform;
  return port.get_waveform(waveform) ? shown(waveform) : "unreadable";
}

std::string line_of(uint8_t channel, const std::string &text) {
  return "LinuxDutyport: " + kNode + " channel " + std::to_string(channel) + " " + text + "\n";
}

std::string unexport_path() { return "/sys/class/pwm/pwmchip0/unexport"; }

void check_absent_node(Report &report) {
  report.check("no /dev/pwmchip0 on this line", !Dutyport_Waveform::has_char_device(0));
  Dutyport_Waveform *port = nullptr;
  report.expect_text("an object without the device says why",
                     capture_stdout([&] { port = new Dutyport_Waveform(0, kHeldChannel); }),
                     "LinuxDutyport: " + kNode + " Unable to open: No such file or directory\n");
  report.expect_number("open_error is ENOENT", static_cast<unsigned long>(port->open_error()),
                       ENOENT);
  bool taken = true;
  report.expect_text("set_waveform on an object without a channel", capture_stdout([&] {
                       taken = port->set_waveform({20000000, 1000000, 0});
                     }),
                     line_of(kHeldChannel, "Unable to set waveform: channel not held"));
  report.check("set_waveform without a channel gives false", !taken);
  report.check("is_enabled without a channel gives false",
               capture_stdout([&] { taken = port->is_enabled(); }) != "" && !taken);
  delete port;
}

void check_exact_and_rounded(Report &report, Dutyport_Waveform &port) {
  report.check("set_exact_waveform of whole microseconds taken",
               port.set_exact_waveform({20000000, 1500000, 0}));
  report.expect_text("the exact waveform read back", present(port), "20000000/1500000+0");

  bool taken = true;
  report.expect_text("set_exact_waveform the hardware cannot meet refused with its line",
                     capture_stdout([&] {
                       taken = port.set_exact_waveform({20000000, 1500500, 0});
                     }),
                     line_of(kHeldChannel, "Waveform not met exactly"));
  report.check("the refused exact waveform gives false", !taken);
  report.expect_text("the refused exact waveform leaves the output", present(port),
                     "20000000/1500000+0");

  Waveform asked{10000999, 2500999, 3999};
  report.check("round_waveform answers", port.round_waveform(asked));
  report.expect_text("round_waveform rounds each part down", shown(asked), "10000000/2500000+3000");
  report.expect_text("round_waveform leaves the output", present(port), "20000000/1500000+0");

  report.check("set_waveform rounds and takes", port.set_waveform({10000999, 2500999, 3999}));
  report.expect_text("the rounded waveform read back", present(port), "10000000/2500000+3000");

  report.expect_text("a duty part above the period refused by the kernel", capture_stdout([&] {
                       taken = port.set_waveform({1000000, 2000000, 0});
                     }),
                     line_of(kHeldChannel, "Unable to set waveform: Invalid argument"));
  report.expect_text("the refused waveform leaves the output", present(port),
                     "10000000/2500000+3000");
}

void check_convenience_forms(Report &report, Dutyport_Waveform &port) {
  report.check("set_period_and_duty_cycle taken",
               port.set_period_and_duty_cycle(20000000, 1500000));
  report.expect_text("period and duty cycle in one waveform", present(port), "20000000/1500000+0");
  report.expect_number("get_period", port.get_period(), 20000000);
  report.expect_number("get_duty_cycle", port.get_duty_cycle(), 1500000);

  port.set_polarity(Dutyport_Waveform::INVERSE);
  report.expect_text("inversed polarity is the duty part at the offset", present(port),
                     "20000000/18500000+1500000");
  report.check("get_polarity gives INVERSE", port.get_polarity() == Dutyport_Waveform::INVERSE);
  report.check("set_duty_cycle on the inversed output", port.set_duty_cycle(500000));
  report.expect_text("the inversed output's new duty cycle", present(port),
                     "20000000/19500000+500000");
  port.set_polarity(Dutyport_Waveform::NORMAL);
  report.expect_text("normal polarity again", present(port), "20000000/500000+0");

  port.enable(false);
  report.expect_text("disabled output has period 0", present(port), "0/0+0");
  report.check("is_enabled after enable(false)", !port.is_enabled());
  report.expect_number("the period waits while disabled", port.get_period(), 20000000);
  port.set_freq(100);
  report.expect_text("a change while disabled waits", present(port), "0/0+0");
  port.enable(true);
  report.expect_text("enable(true) sets what waited", present(port), "10000000/500000+0");
  report.check("is_enabled after enable(true)", port.is_enabled());
  report.expect_number("get_freq", port.get_freq(), 100);

  report.expect_text("set_freq(0) refused with its line", capture_stdout([&] { port.set_freq(0); }),
                     "LinuxDutyport: freq can't be 0\n");
  report.expect_text("set_freq above 1 GHz refused with its line",
                     capture_stdout([&] { port.set_freq(2000000000); }),
                     line_of(kHeldChannel, "Refused frequency 2000000000 Hz above 1 GHz"));
  report.expect_text("the refused frequency leaves the output running", present(port),
                     "10000000/500000+0");
  bool taken = true;
  report.expect_text("duty cycle above the period refused before the kernel",
                     capture_stdout([&] { taken = port.set_period_and_duty_cycle(1000, 2000); }),
                     line_of(kHeldChannel, "Refused duty cycle 2000 above period 1000"));
  report.check("the refused pair gives false", !taken);
  report.check("set_period_and_duty_cycle for the end",
               port.set_period_and_duty_cycle(20000000, 1500000));
}

void check_exclusive(Report &report) {
  report.expect_number("sysfs export of the held channel gives EBUSY",
                       static_cast<unsigned long>(
                           sysfs::write_value(sysfs::export_path(), std::to_string(kHeldChannel))),
                       EBUSY);
  const ChildOutcome other = run_in_child([] {
    Dutyport_Waveform second(0, kHeldChannel);
    std::exit(second.open_error() == EBUSY ? 0 : 1);
  });
  report.check("a second process's request refused with EBUSY",
               WIFEXITED(other.wait_status) && WEXITSTATUS(other.wait_status) == 0,
               "wait status " + std::to_string(other.wait_status));
  report.expect_text(
      "the second process's line", other.output,
      "LinuxDutyport: " + kNode + " Unable to request channel 0: Device or resource busy\n");
}

void check_after_close(Report &report) {
  {
    Dutyport_Waveform again(0, kHeldChannel);
    report.expect_number("closing the descriptor freed the channel",
                         static_cast<unsigned long>(again.open_error()), 0);
    report.expect_text("the closed object left the output running", present(again),
                       "20000000/1500000+0");
    report.check("a new object starts from the running output",
                 again.get_period() == 20000000 && again.get_duty_cycle() == 1500000);
  }
  report.expect_number("sysfs exports the channel once it is given back",
                       static_cast<unsigned long>(
                           sysfs::write_value(sysfs::export_path(), std::to_string(kHeldChannel))),
                       0);
  report.expect_text("sysfs sees the period", sysfs::channel_value(kHeldChannel, "period"),
                     "20000000");
  report.expect_text("sysfs sees the duty cycle", sysfs::channel_value(kHeldChannel, "duty_cycle"),
                     "1500000");
  report.expect_text("sysfs sees the output on", sysfs::channel_value(kHeldChannel, "enable"), "1");

  Dutyport_Waveform *refused = nullptr;
  report.expect_text(
      "request of a channel exported through sysfs refused with its line",
      capture_stdout([&] { refused = new Dutyport_Waveform(0, kExportedChannel); }),
      "LinuxDutyport: " + kNode + " Unable to request channel 1: Device or resource busy\n");
  report.expect_number("open_error is EBUSY", static_cast<unsigned long>(refused->open_error()),
                       EBUSY);
  delete refused;
}

// Each step as the command takes one: a new object, the polarity it reads
// unless the step names one, the whole waveform in one call; then another
// new object reads back what was set. Inversed 0 and 100 % are where a
// waveform without an offset would read back as normal.
void check_polarity_read_back(Report &report) {
  struct Step {
    const char *name;
    uint32_t duty_ns;
    bool names_polarity;
    Dutyport_Waveform::Polarity polarity;
    const char *want_present;
  };
  constexpr uint32_t kPeriodNs = 20000000;
  const Step steps[] = {
      {"inversed at 1 ms", 1000000, true, Dutyport_Waveform::INVERSE, "20000000/19000000+1000000"},
      {"inversed at 0", 0, false, Dutyport_Waveform::NORMAL, "20000000/20000000+19999000"},
      {"inversed at 1 ms after 0", 1000000, false, Dutyport_Waveform::NORMAL,
       "20000000/19000000+1000000"},
      {"inversed at the period", kPeriodNs, false, Dutyport_Waveform::NORMAL,
       "20000000/0+19999000"},
      {"inversed at 1 ms after the period", 1000000, false, Dutyport_Waveform::NORMAL,
       "20000000/19000000+1000000"},
      {"normal at the period", kPeriodNs, true, Dutyport_Waveform::NORMAL, "20000000/20000000+0"},
      {"normal at 0", 0, false, Dutyport_Waveform::NORMAL, "20000000/0+0"},
  };
  Dutyport_Waveform::Polarity wanted = Dutyport_Waveform::NORMAL;
  for (const Step &step : steps) {
    const std::string name = std::string("read back by a new object: ") + step.name;
    {
      Dutyport_Waveform setter(0, kHeldChannel);
      wanted = step.names_polarity ? step.polarity : setter.get_polarity();
      report.check(name + ": set", setter.set_waveform(Dutyport_Waveform::waveform_of(
                                       kPeriodNs, step.duty_ns, wanted)));
      report.expect_text(name + ": the waveform", present(setter), step.want_present);
    }
    Dutyport_Waveform reader(0, kHeldChannel);
    report.check(name + ": the polarity", reader.get_polarity() == wanted);
    report.expect_number(name + ": the duty cycle", reader.get_duty_cycle(), step.duty_ns);
    report.expect_number(name + ": the period", reader.get_period(), kPeriodNs);
  }
  // The object's own forms take the same waveforms.
  {
    Dutyport_Waveform port(0, kHeldChannel);
    port.set_polarity(Dutyport_Waveform::INVERSE);
    report.check("set_duty_cycle(0) on an inversed output", port.set_duty_cycle(0));
  }
  Dutyport_Waveform reader(0, kHeldChannel);
  report.check("set_duty_cycle(0) inversed read back by a new object",
               reader.get_polarity() == Dutyport_Waveform::INVERSE && reader.get_duty_cycle() == 0);
}

// The error with which a process of user nobody takes the free channel,
// the device having the mode given: a channel is taken to be changed, so
// the device is opened for writing, and read access alone is not enough.
unsigned long open_error_as_nobody(Report &report, mode_t mode, std::string &printed) {
  report.check("chmod " + kNode, chmod(kNode.c_str(), mode) == 0);
  const ChildOutcome child = run_in_child([] {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) std::exit(200);
    Dutyport_Waveform port(0, kFreeChannel);
    std::exit(port.open_error());
  });
  printed = child.output;
  return WIFEXITED(child.wait_status) ? static_cast<unsigned long>(WEXITSTATUS(child.wait_status))
                                      : 255;
}

void check_opened_for_writing(Report &report) {
  struct stat status;
  struct stat root_status;
  const bool found = stat(kNode.c_str(), &status) == 0 && stat("/", &root_status) == 0;
  report.check("stat " + kNode + " and /", found);
  if (!found) return;
  (void)sysfs::write_value(unexport_path(), std::to_string(kFreeChannel));
  // The initramfs's root may be closed to other users.
  report.check("nobody may pass through /", chmod("/", 0755) == 0);
  std::string printed;
  report.expect_number("a device nobody may only read is refused to nobody",
                       open_error_as_nobody(report, 0604, printed), EACCES);
  report.expect_text("the refusal's line", printed,
                     "LinuxDutyport: " + kNode + " Unable to open: Permission denied\n");
  report.expect_number("a device nobody may read and write is taken by nobody",
                       open_error_as_nobody(report, 0606, printed), 0);
  report.expect_text("taken without a line", printed, "");
  report.check("the device's mode put back", chmod(kNode.c_str(), status.st_mode & 07777) == 0);
  report.check("the mode of / put back", chmod("/", root_status.st_mode & 07777) == 0);
  report.expect_number("sysfs exports the channel again",
                       static_cast<unsigned long>(
                           sysfs::write_value(sysfs::export_path(), std::to_string(kFreeChannel))),
                       0);
}

void check_char_device(Report &report) {
  report.check("/dev/pwmchip0 is there", Dutyport_Waveform::has_char_device(0));
  report.check("no /dev/pwmchip7 for a chip that is not there",
               !Dutyport_Waveform::has_char_device(kAbsentChip));
  report.expect_number("unexport channel 0 for the device",
                       static_cast<unsigned long>(sysfs::write_value(unexport_path(), "0")), 0);
  check_polarity_read_back(report);
  {
    Dutyport_Waveform *port = nullptr;
    report.expect_text("requesting channel 0 prints nothing",
                       capture_stdout([&] { port = new Dutyport_Waveform(0, kHeldChannel); }), "");
    report.expect_number("open_error is 0", static_cast<unsigned long>(port->open_error()), 0);
    check_exact_and_rounded(report, *port);
    check_convenience_forms(report, *port);
    check_exclusive(report);
    delete port;
  }
  check_after_close(report);
  check_opened_for_writing(report);
}

}  // namespace

void check_waveform_class(Report &report, const KernelLine &line) {
  struct stat status;
  report.check("devtmpfs gives /dev/null",
               stat("/dev/null", &status) == 0 && S_ISCHR(status.st_mode));
  if (line.sim_describes_waveforms) {
    check_char_device(report);
  } else {
    check_absent_node(report);
  }
}
