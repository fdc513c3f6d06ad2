// SPDX-License-Identifier: MIT
// What `dutyport` takes from its command line and what `set` writes, run as
// a whole program against the stand-in /sys/class/pwm: the values at the
// edges of what the kernel's 32-bit attributes hold, the options that
// clash, and every refusal leaving the tree as it was.
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "stand_in_board.h"
#include "stand_in_sysfs.h"

namespace {

using command_testing::add_channel;
using command_testing::add_chip;
using command_testing::attribute;
using command_testing::StandInBoard;
using pwm_testing::Finished;
using pwm_testing::kPwmClass;

// Every file of the tree with what it holds, links with their targets.
std::map<std::string, std::string> tree() {
  std::map<std::string, std::string> files;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(kPwmClass)) {
    const std::string path = entry.path().string();
    if (entry.is_symlink()) {
      files[path] = "-> " + std::filesystem::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      files[path] = pwm_testing::text(path);
    } else {
      files[path] = "(folder)";
    }
  }
  return files;
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

struct Refused {
  std::vector<std::string> arguments;
  int status;
  std::string message;  // the first line of standard error, after "dutyport: "
};

void PrintTo(const Refused &refused, std::ostream *os) {
  for (const std::string &argument : refused.arguments) *os << '\'' << argument << "' ";
}

class RefusedWhole : public StandInBoard, public ::testing::WithParamInterface<Refused> {
 protected:
  void SetUp() override {
    StandInBoard::SetUp();
    if (IsSkipped()) return;
    add_board();
    // A chip with more channels than the library can address.
    add_chip(3, "wide.pwm", 300);
  }
};

// A usage error says why, then the usage line, then where the help is; a
// refusal says why in one line. Neither writes anything.
TEST_P(RefusedWhole, SaysWhyAndWritesNothing) {
  const Refused &refused = GetParam();
  const auto before = tree();
  const Finished got = run(refused.arguments);
  EXPECT_EQ(got.exit_status, refused.status);
  EXPECT_EQ(got.out, "");
  const std::vector<std::string> lines = lines_of(got.err);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "dutyport: " + refused.message);
  if (refused.status == 2) {
    EXPECT_GE(lines.size(), 3u) << got.err;
    EXPECT_EQ(lines[1].rfind("usage: dutyport", 0), 0u) << got.err;
    EXPECT_EQ(lines.back(), "Try 'dutyport --help'.");
  } else {
    EXPECT_EQ(lines.size(), 1u) << got.err;
  }
  EXPECT_EQ(tree(), before);
}

const char kTooLong[] =
    "is more than 4294967295 ns (about 4.29 s), the most the kernel's attribute holds";

INSTANTIATE_TEST_SUITE_P(
    Usage, RefusedWhole,
    ::testing::Values(
        // Past 2^64, where a careless sum wraps to a small value.
        Refused{{"set", "2", "3", "--duty", "18446744073709551616"},
                2,
                std::string("--duty: '18446744073709551616' ") + kTooLong},
        Refused{{"set", "2", "3", "--period", "18446744074s"},
                2,
                std::string("--period: '18446744074s' ") + kTooLong},
        Refused{{"set", "2", "3", "--freq", "18446744073710MHz"},
                2,
                "--freq: '18446744073710MHz' gives a period below 1 ns"},
        Refused{{"set", "2", "3", "--freq", "1kHz", "--period", "1ms"},
                2,
                "--period and --freq set the same thing: give one of them"},
        Refused{{"set", "2", "3", "--duty", "1us", "--duty=2us"}, 2, "--duty is given twice"},
        Refused{{"set", "2", "3", "--duty", "10%", "--duty", "1us"}, 2, "--duty is given twice"},
        Refused{{"set", "2", "3", "--polarity", "normal", "--polarity", "inversed"},
                2,
                "--polarity is given twice"},
        Refused{{"set", "2", "3", "4", "--enable"},
                2,
                "'4' is an extra argument: set takes CHIP and CHANNEL, then options"},
        Refused{{"get", "0", "1", "2"}, 2, "'2' is an extra argument: get takes CHIP and CHANNEL"},
        Refused{{"unexport", "0", "1", "2"},
                2,
                "'2' is an extra argument: unexport takes CHIP and CHANNEL"},
        // A unit typed apart from its number is the word too many, wherever
        // CHIP and CHANNEL stand.
        Refused{{"set", "2", "3", "--period", "20", "ms"},
                2,
                "'ms' after '--period 20' is an extra argument: the unit follows the number "
                "without a space (--period 20ms)"},
        Refused{{"set", "--freq=50", "Hz", "2", "3"},
                2,
                "'Hz' after '--freq=50' is an extra argument: the unit follows the number without "
                "a space (--freq=50Hz)"},
        Refused{{"set", "2", "3", "--duty", "50", "%", "--period", "1ms"},
                2,
                "'%' after '--duty 50' is an extra argument: the unit follows the number without a "
                "space (--duty 50%)"},
        Refused{{"set", "2", "3", "--enable", "ms"},
                2,
                "'ms' is an extra argument: set takes CHIP and CHANNEL, then options"},
        Refused{
            {"get", "", "1"}, 2, "'' is no chip: a chip is a number, pwmchipN or a device name"},
        Refused{{"set", "", "1", "--enable"},
                2,
                "'' is no chip: a chip is a number, pwmchipN or a device name"},
        Refused{{"get", "0", ""}, 2, "'' is no channel: a channel is a number"},
        Refused{{"get", "0", "4294967297"}, 2, "'4294967297' is no channel: a channel is a number"},
        Refused{{""}, 2, "unknown command ''"}));

INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusedWhole,
    ::testing::Values(
        Refused{{"set", "256", "0", "--enable"},
                1,
                "pwmchip256: the library drives chips 0 to 255 only"},
        Refused{{"set", "2", "4", "--enable"},
                1,
                "pwmchip2 has 4 channels (npwm): channel 4 is not below 4"},
        Refused{{"set", "3", "256", "--enable"},
                1,
                "channel 256: the library drives channels 0 to 255 only"},
        Refused{{"set", "2", "0", "--duty", "0"},
                1,
                "pwmchip2 channel 0 has no period yet (0), and the kernel takes no duty cycle "
                "without one: give --period or --freq with --duty"},
        Refused{{"set", "2", "3", "--duty", "1000001"},
                1,
                "the duty cycle 1000001 ns is above the period 1000000 ns: the kernel takes no "
                "duty cycle longer than the period"}));

struct Taken {
  const char *name;
  std::vector<std::string> arguments;  // on chip 2
  unsigned channel;
  std::map<std::string, std::string> written;  // attribute: what it holds afterwards
  std::string note;                            // standard error
};

void PrintTo(const Taken &taken, std::ostream *os) { *os << taken.name; }

class TakenValues : public StandInBoard, public ::testing::WithParamInterface<Taken> {};

// The values are written as the kernel wants them, without a line end,
// and what is not to change keeps the kernel's text, line end and all.
TEST_P(TakenValues, WritesExactlyWhatChanges) {
  const Taken &taken = GetParam();
  add_board();
  std::vector<std::string> arguments = {"set", "2", std::to_string(taken.channel)};
  arguments.insert(arguments.end(), taken.arguments.begin(), taken.arguments.end());
  const Finished got = run(arguments);
  EXPECT_EQ(got.exit_status, 0) << got.err;
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err, taken.note);
  for (const auto &[name, held] : taken.written) {
    // The duty cycle goes to a descriptor kept open, without truncating, as
    // the kernel needs none: a plain file keeps the tail of a longer value.
    if (name == "duty_cycle") {
      EXPECT_EQ(attribute(2, taken.channel, name).rfind(held, 0), 0u)
          << name << " holds " << attribute(2, taken.channel, name);
    } else {
      EXPECT_EQ(attribute(2, taken.channel, name), held) << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Set, TakenValues,
    ::testing::Values(
        Taken{"FrequencyJustAboveOneHertz",
              {"--freq", "1.0000001Hz"},
              0,
              {{"period", "999999900"}, {"duty_cycle", "0\n"}},
              "dutyport: '1.0000001Hz' does not divide 10^9 ns: the period is 999999900 ns\n"},
        Taken{"DutyCycleEqualToThePeriod",
              {"--duty", "1ms"},
              3,
              {{"duty_cycle", "1000000"}, {"period", "1000000\n"}},
              ""},
        Taken{"DutyCycleZero",
              {"--duty", "0"},
              3,
              {{"duty_cycle", "0"}, {"period", "1000000\n"}},
              ""},
        Taken{"PolarityAlone",
              {"--polarity", "inversed"},
              3,
              {{"polarity", "inversed"}, {"enable", "0\n"}, {"period", "1000000\n"}},
              ""},
        Taken{"SamePeriodIsNotRewritten",
              {"--period", "1ms", "--duty", "0.5ms"},
              3,
              {{"period", "1000000\n"}, {"duty_cycle", "500000\n"}},
              ""},
        Taken{"SamePolarityIsNotRewritten",
              {"--polarity", "normal", "--duty", "0.5ms"},
              3,
              {{"polarity", "normal\n"}},
              ""},
        Taken{"StoppedOutputIsNotStoppedAgain", {"--disable"}, 3, {{"enable", "0\n"}}, ""},
        Taken{"PolarityOnAPeriodOfZeroWithoutStart",
              {"--polarity", "inversed"},
              0,
              {{"polarity", "inversed"}, {"enable", "0\n"}, {"period", "0\n"}},
              ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(StandInBoard, AnAttributeThatCannotBeReadStopsSetBeforeItWrites) {
  add_board();
  pwm_testing::put(pwm_testing::channel_dir(2, 3) + "/enable", "");
  const auto before = tree();
  const Finished got = run({"set", "2", "3", "--duty", "0.5ms"});
  EXPECT_EQ(got.exit_status, 1);
  EXPECT_EQ(got.err,
            "dutyport: cannot read /sys/class/pwm/pwmchip2/pwm3/enable: Invalid argument\n");
  EXPECT_EQ(tree(), before);
}

TEST_F(StandInBoard, TheLastChipTheLibraryAddressesIsUsable) {
  add_chip(255, "last.pwm", 1);
  add_channel(255, 0);
  const Finished set = run({"set", "last.pwm", "0", "--freq", "50Hz", "--duty", "1ms", "--enable"});
  EXPECT_EQ(set.exit_status, 0) << set.err;
  EXPECT_EQ(attribute(255, 0, "period"), "20000000");
  EXPECT_EQ(attribute(255, 0, "duty_cycle"), "1000000");
  EXPECT_EQ(attribute(255, 0, "enable"), "1");
  const Finished got = run({"get", "255", "0"});
  EXPECT_EQ(got.exit_status, 0) << got.err;
  EXPECT_EQ(got.out, "period_ns=20000000\nduty_cycle_ns=1000000\nfrequency_hz=50\npolarity=normal\n"
                     "enabled=1\n");
}

TEST_F(StandInBoard, HelpIsTheOneAskedFor) {
  const Finished main_help = run({"--help"});
  const Finished short_help = run({"-h"});
  EXPECT_EQ(short_help.exit_status, 0);
  EXPECT_EQ(short_help.out, main_help.out);
  EXPECT_EQ(short_help.out.rfind("usage: dutyport COMMAND [ARGUMENT]...\n", 0), 0u)
      << short_help.out;
  const Finished list_help = run({"list", "--help"});
  EXPECT_EQ(list_help.exit_status, 0);
  EXPECT_EQ(list_help.out.rfind("usage: dutyport list\nLists every chip", 0), 0u) << list_help.out;
  EXPECT_EQ(list_help.err, "");
}

// Where the kernel gives /dev/pwmchipN, set does not leave every channel
// exported: the help says which road keeps it.
TEST_F(StandInBoard, HelpTellsTheTwoRoads) {
  const Finished main_help = run({"--help"});
  EXPECT_NE(main_help.out.find("/dev/pwmchipN, set and get"), std::string::npos) << main_help.out;
  const Finished set_help = run({"set", "--help"});
  EXPECT_EQ(set_help.out.find("and the channel stays\nexported"), std::string::npos)
      << set_help.out;
  EXPECT_NE(set_help.out.find("is given back at once, running"), std::string::npos) << set_help.out;
}

TEST_F(StandInBoard, ListThatCannotBeWrittenFails) {
  add_board();
  const Finished got = pwm_testing::run_forked(
      [] {
        const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
        if (full < 0 || dup2(full, STDOUT_FILENO) < 0) return 125;
        return command_testing::exec_command({"list"});
      },
      [] {}, scratch_.root());
  EXPECT_EQ(got.exit_status, 1) << got.err;
}

// Output that cannot be written fails the command with the reason, the
// help and the version as well as what reads the board.
TEST_F(StandInBoard, OutputThatCannotBeWrittenFailsWithTheReason) {
  add_board();
  const std::vector<std::vector<std::string>> commands = {
      {"--help"}, {"-h"}, {"--version"}, {"set", "--help"}, {"list"}, {"get", "0", "1"}};
  for (const std::vector<std::string> &arguments : commands) {
    const Finished got = pwm_testing::run_forked(
        [&] {
          const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
          if (full < 0 || dup2(full, STDOUT_FILENO) < 0) return 125;
          return command_testing::exec_command(arguments);
        },
        [] {}, scratch_.root());
    EXPECT_EQ(got.exit_status, 1) << arguments[0];
    EXPECT_EQ(got.err, "dutyport: cannot write to standard output: No space left on device\n")
        << arguments[0];
  }
}

}  // namespace
