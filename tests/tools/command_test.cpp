// SPDX-License-Identifier: MIT
// The dutyport command against a stand-in /sys/class/pwm: a tmpfs inside a
// mount namespace of this test's own (CTest runs each test in a process of
// its own), which the command inherits. Plain files stand in for the
// kernel's attributes, so these tests see what the command writes and
// prints, not the kernel's rules, which the kernel suite checks.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "processes.h"
#include "stand_in_board.h"
#include "stand_in_sysfs.h"

namespace {

using command_testing::add_channel;
using command_testing::add_chip;
using command_testing::attribute;
using command_testing::StandInBoard;
using pwm_testing::chip_dir;
using pwm_testing::Finished;
using pwm_testing::kPwmClass;
using pwm_testing::put;
using pwm_testing::text;

// The number at the start of the attribute: the library writes a duty cycle
// without truncating, as the kernel needs no truncation, so a plain file
// may keep the tail of a longer value that was there before.
unsigned long number(unsigned chip, unsigned channel, const std::string &name) {
  // stoul stops at the first character that is not a digit, so a 500000 written over 250000 and
  // its newline still reads as 500000. It cannot tell digits left over from a longer number, so a
  // test that uses it must write at least as many digits as the file held before. An attribute
  // with no digit at the start throws and fails the test.
  return std::stoul(attribute(chip, channel, name));
}

// The class starts with no chip in it, and a test calls add_board() itself, because some tests
// need an empty class or chips of their own.
class DutyportCommand : public StandInBoard {
 protected:
  // Three chips: two with devices, one of them twice numbered apart.
  static void add_board() {
    // This function hides the base's function of the same name, so the call has to name the base
    // or it would call itself for ever.
    StandInBoard::add_board();
    // Number 10 shows that chips are sorted by number: as text, pwmchip10 would come before
    // pwmchip2. The empty device name makes a chip without a device link, which the list prints as
    // (none) and the refusals as (no device).
    add_chip(10, "", 1);
  }
};

TEST_F(DutyportCommand, ListsEveryChipAndExportedChannel) {
  add_board();
  const Finished listed = run({"list"});
  EXPECT_EQ(listed.exit_status, 0) << listed.err;
  EXPECT_EQ(listed.out, kBoardListing + "pwmchip10 device=(none) npwm=1\n");
  EXPECT_EQ(listed.err, "");
}

TEST_F(DutyportCommand, ListSaysWhenThereIsNothingToList) {
  // The class folder is there but empty, which has a message of its own, apart from that of a
  // missing class below.
  const Finished no_chips = run({"list"});
  EXPECT_EQ(no_chips.exit_status, 1);
  EXPECT_EQ(no_chips.out, "");
  EXPECT_EQ(no_chips.err,
            "dutyport: no PWM chip in /sys/class/pwm: no PWM driver has registered one\n");

  // remove() takes away a folder only while it is empty, so no chip may be added before this
  // point.
  std::filesystem::remove(kPwmClass);
  const Finished no_class = run({"list"});
  EXPECT_EQ(no_class.exit_status, 1);
  EXPECT_EQ(no_class.out, "");
  EXPECT_EQ(no_class.err,
            "dutyport: no /sys/class/pwm: this kernel has no PWM class, or sysfs is not mounted "
            "here\n");
}

TEST_F(DutyportCommand, GetsByNumberByEntryAndByDeviceName) {
  add_board();
  // The frequency is worked out from the period: 10^9 / 20000000 ns = 50 Hz.
  const std::string want =
      "period_ns=20000000\nduty_cycle_ns=1500000\nfrequency_hz=50\npolarity=inversed\n"
      "enabled=1\n";
  // The bare number, the sysfs entry and the device name all stand for chip 0, so the answers must
  // be the same to the byte.
  for (const char *chip : {"0", "pwmchip0", "pwm-gpio"}) {
    const Finished got = run({"get", chip, "1"});
    EXPECT_EQ(got.exit_status, 0) << chip << ": " << got.err;
    EXPECT_EQ(got.out, want) << chip;
    EXPECT_EQ(got.err, "") << chip;
  }
  // This channel is exported but was never given a period. Its frequency is printed as 0, where
  // dividing by the period would divide by zero.
  const Finished fresh = run({"get", "1f00098000.pwm", "0"});
  EXPECT_EQ(fresh.out,
            "period_ns=0\nduty_cycle_ns=0\nfrequency_hz=0\npolarity=normal\nenabled=0\n");
}

TEST_F(DutyportCommand, SetsByDeviceNameWithUnits) {
  add_board();
  // 50 Hz gives 10^9 / 50 = 20000000 ns, and 7.5% of that is 1500000 ns. The percentage has to be
  // taken of the new period, as the present one is 0. --duty=7.5% also covers the form with an
  // equals sign, beside options whose value is the next argument.
  const Finished set = run({"set", "1f00098000.pwm", "0", "--freq", "50Hz", "--duty=7.5%",
                            "--polarity", "inversed", "--enable"});
  EXPECT_EQ(set.exit_status, 0) << set.err;
  EXPECT_EQ(set.out, "");
  EXPECT_EQ(set.err, "");
  EXPECT_EQ(attribute(2, 0, "period"), "20000000");
  // The text can be compared whole here: the duty cycle was 0 before, too short to leave a tail
  // behind the seven new digits.
  EXPECT_EQ(attribute(2, 0, "duty_cycle"), "1500000");
  EXPECT_EQ(attribute(2, 0, "polarity"), "inversed");
  EXPECT_EQ(attribute(2, 0, "enable"), "1");

  // A percentage alone is a part of the present period; the rest stays.
  const Finished percent = run({"set", "2", "3", "--duty", "50%"});
  EXPECT_EQ(percent.exit_status, 0) << percent.err;
  // Half of the present period of 1000000 ns.
  EXPECT_EQ(number(2, 3, "duty_cycle"), 500000u);
  EXPECT_EQ(attribute(2, 3, "period"), "1000000\n") << "an unchanged period is not written";

  // This goes on from the state the last command left: period 1000000 and duty cycle 500000. Both
  // values change in one command, to 1500000 and 200000 ns.
  const Finished times = run({"set", "pwmchip2", "3", "--period", "1.5ms", "--duty", "0.2ms"});
  EXPECT_EQ(times.exit_status, 0) << times.err;
  EXPECT_EQ(attribute(2, 3, "period"), "1500000");
  EXPECT_EQ(number(2, 3, "duty_cycle"), 200000u);
}

TEST_F(DutyportCommand, SaysWhatPeriodAFrequencyBecame) {
  add_board();
  // 10^9 / 3 is 333333333.3, so the period is rounded to whole nanoseconds. That is a note on
  // standard error and no failure: the status stays 0 and the value is written.
  const Finished set = run({"set", "2", "0", "--freq", "3Hz"});
  EXPECT_EQ(set.exit_status, 0) << set.err;
  EXPECT_EQ(set.err, "dutyport: '3Hz' does not divide 10^9 ns: the period is 333333333 ns\n");
  EXPECT_EQ(attribute(2, 0, "period"), "333333333");
}

TEST_F(DutyportCommand, DisablesBeforeAndEnablesAfterTheValues) {
  add_board();
  const Finished stopped = run({"set", "pwm-gpio", "1", "--disable"});
  EXPECT_EQ(stopped.exit_status, 0) << stopped.err;
  EXPECT_EQ(attribute(0, 1, "enable"), "0");
  EXPECT_EQ(attribute(0, 1, "period"), "20000000\n") << "nothing else is written";

  // --enable and --disable may stand in one command. The channel is stopped first, then the values
  // are written, then it is started, wherever the options stand on the line. Here --disable comes
  // last, so a command that obeyed the options in their order would leave enable at 0. The files
  // keep only the last value written, so this sees the end state and not the steps between.
  const Finished restarted =
      run({"set", "pwm-gpio", "1", "--enable", "--polarity", "normal", "--disable"});
  EXPECT_EQ(restarted.exit_status, 0) << restarted.err;
  EXPECT_EQ(attribute(0, 1, "polarity"), "normal");
  EXPECT_EQ(attribute(0, 1, "enable"), "1");
}

TEST_F(DutyportCommand, UnexportsAnExportedChannelOnly) {
  add_board();
  const Finished given_back = run({"unexport", "pwm-gpio", "1"});
  EXPECT_EQ(given_back.exit_status, 0) << given_back.err;
  // The attribute is a plain file, so it keeps the channel number that was written to it, and pwm1
  // stays in the tree.
  EXPECT_EQ(text(chip_dir(0) + "/unexport"), "1");
  // Emptied, so that a write by the next command would show.
  put(chip_dir(0) + "/unexport", "");
  // Channel 0 of this chip is not exported. Giving it back is a success that writes nothing.
  const Finished not_exported = run({"unexport", "pwm-gpio", "0"});
  EXPECT_EQ(not_exported.exit_status, 0) << not_exported.err;
  EXPECT_EQ(text(chip_dir(0) + "/unexport"), "");
}

// One command line that must fail, with the status and message it must give. Status 2 is for
// arguments that make no sense, status 1 for a sound request that the chips or their state do not
// allow. The message leaves out the leading "dutyport: ", which the test adds.
struct Refusal {
  std::vector<std::string> arguments;
  int status;
  std::string message;  // the first line of standard error
};

// GoogleTest finds this by the type of its argument and prints a failing case as its command line
// instead of as raw bytes. It has to stay in the namespace of Refusal to be found.
void PrintTo(const Refusal &refusal, std::ostream *os) {
  for (const std::string &argument : refusal.arguments) *os << argument << ' ';
}

class DutyportRefusal : public DutyportCommand, public ::testing::WithParamInterface<Refusal> {};

// Runs once for each Refusal in the two lists below, with a newly built board each time.
TEST_P(DutyportRefusal, ExitsWithItsStatusAndSaysWhy) {
  add_board();
  const Refusal &refusal = GetParam();
  const Finished got = run(refusal.arguments);
  EXPECT_EQ(got.exit_status, refusal.status);
  // Only the first line is compared, so more text may follow it, such as advice on usage. Where
  // there is no newline, find() gives npos and substr() takes the whole text.
  EXPECT_EQ(got.err.substr(0, got.err.find('\n')), "dutyport: " + refusal.message);
  EXPECT_EQ(got.out, "") << "nothing, the library's lines neither, on standard output";
  EXPECT_EQ(attribute(2, 3, "period"), "1000000\n") << "nothing written";
  EXPECT_EQ(attribute(0, 1, "polarity"), "inversed\n") << "nothing written";
}

// This repeats what add_board() builds, sorted by number, so a chip added or renamed there must be
// changed here too.
const char kBoardChips[] =
    "the chips are: pwmchip0 (pwm-gpio) pwmchip2 (1f00098000.pwm) pwmchip10 (no device)";

INSTANTIATE_TEST_SUITE_P(
    Usage, DutyportRefusal,
    ::testing::Values(
        Refusal{{}, 2, "no command given"}, Refusal{{"status"}, 2, "unknown command 'status'"},
        Refusal{{"list", "0"}, 2, "'0' is an extra argument: list takes no arguments"},
        Refusal{{"get", "0"}, 2, "get takes CHIP and CHANNEL"},
        Refusal{{"get", "0", "one"}, 2, "'one' is no channel: a channel is a number"},
        Refusal{{"get", "pwmchipX", "1"}, 2, "'pwmchipX' is no chip: pwmchip takes a number"},
        Refusal{{"unexport", "0"}, 2, "unexport takes CHIP and CHANNEL"},
        Refusal{{"set", "2", "3"}, 2, "set: nothing to set"},
        Refusal{{"set", "2", "--enable"}, 2, "set takes CHIP and CHANNEL"},
        Refusal{{"set", "2", "3", "--period", "1ms", "--freq", "1kHz"},
                2,
                "--period and --freq set the same thing: give one of them"},
        Refusal{{"set", "2", "3", "--period", "20x"},
                2,
                "--period: unknown unit 'x' in '20x': a time takes ns, us, ms or s (a bare number "
                "is ns)"},
        Refusal{{"set", "2", "3", "--period", "5s"},
                2,
                "--period: '5s' is more than 4294967295 ns (about 4.29 s), the most the kernel's "
                "attribute holds"},
        Refusal{{"set", "2", "3", "--period", "0.1ns"},
                2,
                "--period: '0.1ns' rounds to 0 ns, and 0 is not allowed here"},
        Refusal{{"set", "2", "3", "--freq", "0.1Hz"},
                2,
                "--freq: '0.1Hz' gives a period of 10000000000 ns, more than the 4294967295 ns "
                "the kernel's attribute holds"},
        Refusal{
            {"set", "2", "3", "--duty", "101%"}, 2, "--duty: '101%' is above 100% of the period"},
        Refusal{{"set", "2", "3", "--polarity", "inverted"},
                2,
                "--polarity takes normal or inversed, not 'inverted'"},
        Refusal{{"set", "2", "3", "--duty"}, 2, "--duty needs a value"},
        Refusal{{"set", "2", "3", "--speed", "5"}, 2, "unknown option '--speed'"}));

// Well-formed requests that the board cannot meet, all with status 1. They lean on its values:
// channel 3 of chip 2 has period 1000000 and duty cycle 250000, so a duty cycle of 2 ms is too
// long and a period of 0.2 ms too short. Channel 0 there still has period 0, and channel 1 is not
// exported. Chip 300 is refused for its number, not as a chip that is absent.
INSTANTIATE_TEST_SUITE_P(
    Refused, DutyportRefusal,
    ::testing::Values(
        Refusal{
            {"get", "pwm-fan", "0"}, 1, std::string("no chip of device 'pwm-fan'; ") + kBoardChips},
        Refusal{{"get", "5", "0"}, 1, std::string("no such chip: pwmchip5; ") + kBoardChips},
        Refusal{{"set", "300", "0", "--enable"},
                1,
                "pwmchip300: the library drives chips 0 to 255 only"},
        Refusal{{"set", "pwm-gpio", "2", "--enable"},
                1,
                "pwmchip0 has 2 channels (npwm): channel 2 is not below 2"},
        Refusal{
            {"get", "2", "1"}, 1, "pwmchip2 channel 1 is not exported: dutyport set exports it"},
        Refusal{{"set", "2", "3", "--duty", "2ms"},
                1,
                "the duty cycle 2000000 ns is above the period 1000000 ns: the kernel takes no "
                "duty cycle longer than the period"},
        Refusal{{"set", "2", "3", "--period", "0.2ms"},
                1,
                "the period 200000 ns is below the present duty cycle 250000 ns: the kernel takes "
                "no duty cycle longer than the period; give --duty as well"},
        Refusal{{"set", "2", "0", "--duty", "50%"},
                1,
                "--duty 50% is a part of the period, and pwmchip2 channel 0 has none yet (its "
                "period is 0): give --period or --freq"},
        Refusal{{"set", "2", "0", "--duty", "1us"},
                1,
                "pwmchip2 channel 0 has no period yet (0), and the kernel takes no duty cycle "
                "without one: give --period or --freq with --duty"},
        Refusal{{"set", "2", "0", "--enable"},
                1,
                "pwmchip2 channel 0 cannot start with a period of 0: give --period or --freq"}));

// The board is not used here: its chip 0 is already a pwm-gpio, and this test needs two chips with
// that name. The command must not pick one of them by itself.
TEST_F(DutyportCommand, NamesTheChipsWhenADeviceHasTwo) {
  add_chip(0, "pwm-gpio", 2);
  add_chip(4, "pwm-gpio", 2);
  const Finished got = run({"get", "pwm-gpio", "0"});
  EXPECT_EQ(got.exit_status, 1);
  EXPECT_EQ(got.err,
            "dutyport: more than one chip of device 'pwm-gpio': give the chip's number; the chips "
            "are: pwmchip0 (pwm-gpio) pwmchip4 (pwm-gpio)\n");
  EXPECT_EQ(got.out, "");
}

TEST_F(DutyportCommand, NamesTheGroupWhenRefusedPermission) {
  if (!root_outside_) GTEST_SKIP() << "needs root to become user nobody in a child";
  add_board();
  // Channel 0 is not exported, so the first thing set has to write is the chip's export attribute,
  // and that is where user nobody is stopped.
  const Finished got = run_as_nobody({"set", "pwm-gpio", "0", "--freq", "50Hz"});
  EXPECT_EQ(got.exit_status, 1);
  EXPECT_EQ(got.err,
            "dutyport: no permission to write /sys/class/pwm/pwmchip0/export: run it as root, or "
            "as a member of group pwm, to which /lib/udev/rules.d/60-dutyport.rules (package "
            "dutyport) gives the PWM class (log in again after joining the group)\n");
  EXPECT_EQ(text(chip_dir(0) + "/export"), "");
}

TEST_F(DutyportCommand, ListAndGetNeedNoRights) {
  if (!root_outside_) GTEST_SKIP() << "needs root to become user nobody in a child";
  add_board();
  const Finished listed = run_as_nobody({"list"});
  EXPECT_EQ(listed.exit_status, 0) << listed.err;
  // Channel 1 is already exported, so get has only to read.
  const Finished got = run_as_nobody({"get", "pwm-gpio", "1"});
  EXPECT_EQ(got.exit_status, 0) << got.err;
  EXPECT_EQ(got.err, "");
}

TEST_F(DutyportCommand, HelpAndVersionGoToStandardOutput) {
  // Naming the type of the first element is enough: it settles the type of the whole list, and the
  // bare braces after it are converted to that type.
  for (const std::vector<std::string> &arguments : {std::vector<std::string>{"--help"},
                                                    {"list", "--help"},
                                                    {"get", "-h"},
                                                    {"set", "--help"},
                                                    {"unexport", "--help"}}) {
    const Finished got = run(arguments);
    EXPECT_EQ(got.exit_status, 0) << arguments[0];
    // rfind() with position 0 can match only at the very start, so this asks whether the text
    // begins with the usage line.
    EXPECT_EQ(got.out.rfind("usage: dutyport", 0), 0u) << got.out;
    EXPECT_EQ(got.err, "");
  }
  EXPECT_NE(run({"set", "--help"}).out.find("a bare number is nanoseconds"), std::string::npos);
  EXPECT_NE(run({"set", "--help"}).out.find("keeps running after the command ends"),
            std::string::npos);
  EXPECT_EQ(run({"--version"}).out, std::string("dutyport ") + BOARDKIT_VERSION + "\n");
}

}  // namespace

namespace {

// One chip whose npwm cannot be read is said alone: the others are listed
// and found by name as ever.
TEST_F(DutyportCommand, ChipWithUnreadableNpwmLeavesTheOthersUsable) {
  add_board();
  // Text that is not a number is reported with the reason Invalid argument, as if the read itself
  // had failed.
  put(chip_dir(2) + "/npwm", "many\n");
  const Finished listed = run({"list"});
  // The list goes on past the bad chip, but its status still tells a script that something is
  // lacking.
  EXPECT_EQ(listed.exit_status, 1);
  // Chip 2 is left out together with its channels. The 7.5% is 1500000 / 20000000, and the 50 Hz
  // is 10^9 / 20000000.
  EXPECT_EQ(listed.out,
            "pwmchip0 device=pwm-gpio npwm=2\n"
            "  pwm1 period_ns=20000000 duty_cycle_ns=1500000 polarity=inversed enabled=1 "
            "(50 Hz, 7.5%)\n"
            "pwmchip10 device=(none) npwm=1\n");
  EXPECT_EQ(listed.err, "dutyport: cannot read " + chip_dir(2) + "/npwm: Invalid argument\n");

  const Finished got = run({"get", "pwm-gpio", "1"});
  EXPECT_EQ(got.exit_status, 0) << got.err;
  // The device link of chip 2 is whole, so the name still finds it, and the unreadable npwm is
  // given as the reason rather than a chip that does not exist.
  const Finished refused = run({"get", "1f00098000.pwm", "0"});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(refused.err, "dutyport: cannot read " + chip_dir(2) + "/npwm: Invalid argument\n");
}

// What the runner left open beyond 0, 1 and 2 is closed first (the shell
// names descriptors up to 9), so that a limit means the same under any
// runner.
constexpr char kOnlyStandardDescriptors[] =
    "for fd in 3 4 5 6 7 8 9; do eval \"exec $fd>&-\"; done; ";

// Out of descriptors is said as what it is, not as the kernel's refusal.
TEST_F(DutyportCommand, OutOfDescriptorsIsNotTheKernelsRefusal) {
#ifdef DUTYPORT_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtime in the command needs descriptors of its own";
#endif
  add_board();
  // ulimit -n is one more than the highest descriptor allowed. With 0, 1 and 2 open, a limit of 4
  // leaves one to use, 5 leaves two and 6 leaves three, so the shortage strikes at different
  // points of the work.
  for (const char *limit : {"4", "5", "6"}) {
    for (const std::vector<std::string> &options :
         {std::vector<std::string>{"--duty", "1ms"}, {"--period", "10ms", "--duty", "1ms"}}) {
      // With sh -c, the argument after the script becomes $0 and the rest "$@", so the script runs
      // the command with its arguments unchanged. exec puts the command in the shell's place under
      // the same limit, and the && keeps it from running if the limit could not be set.
      std::vector<std::string> argv = {
          "sh",
          "-c",
          std::string(kOnlyStandardDescriptors) + "ulimit -n " + limit + R"( && exec "$0" "$@")",
          DUTYPORT_PATH,
          "set",
          "pwm-gpio",
          "1"};
      argv.insert(argv.end(), options.begin(), options.end());
      const Finished set = pwm_testing::run_program(argv, {}, scratch_.root());
      const std::string shown = std::string(limit) + " " + options[0] + ": " + set.err;
      EXPECT_EQ(set.err.find("the kernel refused"), std::string::npos) << shown;
      // Success is allowed, since a limit may leave enough descriptors. What may not happen is a
      // failure that gives another reason.
      if (set.exit_status != 0) {
        EXPECT_NE(set.err.find("Too many open files"), std::string::npos) << shown;
      }
    }
  }
}

}  // namespace

namespace {

// A device name costs one listing of the class and one read of each chip's
// device link, whatever the command does next.
TEST_F(DutyportCommand, DeviceNameListsTheClassOnceAndReadsEachLinkOnce) {
  // The command is given dev4, the last of five chips, so finding it by name goes through the
  // whole class.
  for (unsigned chip = 0; chip < 5; ++chip) add_chip(chip, "dev" + std::to_string(chip), 2);
  // The values are period, duty cycle, polarity and enable. The new duty cycle of 1000000 ns fits
  // in the period, so the command has no reason to refuse it.
  add_channel(4, 1, {"20000000", "1500000", "normal", "1"});
  const std::string trace = scratch_.path("trace");
  // The trace goes to a file of its own with -o, which keeps the calls out of the command's
  // standard error. -f follows child processes too, so that a read made in one would be counted.
  const Finished set = pwm_testing::run_program(
      {"strace", "-f", "-qq", "-e", "trace=readlink,readlinkat,openat", "-o", trace, DUTYPORT_PATH,
       "set", "dev4", "1", "--duty", "1ms"},
      // LeakSanitizer, where the command carries it, cannot run under ptrace.
      {"ASAN_OPTIONS=detect_leaks=0"}, scratch_.root());
  // The test is skipped only when strace itself complains, for instance where ptrace is forbidden.
  // If the command fails, the assertion below still reports it.
  if (set.exit_status != 0 && set.err.find("strace:") != std::string::npos) {
    GTEST_SKIP() << "strace cannot trace here: " << set.err;
  }
  ASSERT_EQ(set.exit_status, 0) << set.err;
  std::ifstream calls(trace);
  int links = 0;
  int listings = 0;
  for (std::string call; std::getline(calls, call);) {
    // strace prints paths in quotes, so the closing quote after /device picks the links themselves
    // and not a path that goes on below them.
    if (call.find("readlink") != std::string::npos && call.find("/device\"") != std::string::npos) {
      ++links;
    }
    // The quote right after the class path leaves out files opened inside the class, and
    // O_DIRECTORY marks an open made to list a folder.
    if (call.find("openat(AT_FDCWD, \"" + kPwmClass + "\", ") != std::string::npos &&
        call.find("O_DIRECTORY") != std::string::npos) {
      ++listings;
    }
  }
  // One read for each of the five chips. If the name were looked up a second time, this would be
  // 10 and the listings 2.
  EXPECT_EQ(links, 5);
  EXPECT_EQ(listings, 1);
}

}  // namespace
