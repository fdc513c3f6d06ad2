// SPDX-License-Identifier: MIT
// dutyport apply against the stand-in /sys/class/pwm of the command's
// tests: a table of settings files, each case with the exit status, the
// whole of standard error and the attribute files written or left alone.
// Plain files stand in for the kernel's attributes, so the kernel's own
// refusals are the kernel suite's (tests/kernel/boot/).
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "processes.h"
#include "scratch_dir.h"
#include "stand_in_board.h"
#include "stand_in_sysfs.h"

namespace {

using command_testing::add_channel;
using command_testing::add_chip;
using pwm_testing::channel_dir;
using pwm_testing::Finished;
using pwm_testing::put;
using pwm_testing::text;

// What an attribute holds as a number; the untouched files' "0\n" reads 0.
// The library writes a duty cycle without truncating, so only the number at
// the start counts.
unsigned long number(unsigned chip, unsigned channel, const std::string &name) {
  return std::stoul(text(channel_dir(chip, channel) + "/" + name));
}

// pwm-gpio is chip 0 (two channels), 1f00098000.pwm chip 2 (four). Every
// channel a case sets is exported from the start, stopped, with no period:
// the stand-in export file makes no folder.
void add_board() {
  add_chip(0, "pwm-gpio", 2);
  add_chip(2, "1f00098000.pwm", 4);
  add_channel(0, 0);
  add_channel(0, 1);
  add_channel(2, 0);
  add_channel(2, 3);
}

// One channel's period and enable after the run; 0 and 0 is untouched.
struct Values {
  unsigned chip;
  unsigned channel;
  unsigned long period;
  unsigned long duty;
  unsigned long enable;
};

struct ApplyCase {
  std::string name;
  std::vector<std::pair<std::string, std::string>> files;  // in the folder conf/
  std::vector<std::string> arguments;                      // {conf} is that folder
  int status;
  std::string err;               // {conf} is the folder
  std::vector<Values> channels;  // every channel of the board, as it must be after
};

std::string with_folder(std::string text, const std::string &folder) {
  const std::string mark = "{conf}";
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
    text.replace(at, mark.size(), folder);
  }
  return text;
}

void PrintTo(const ApplyCase &c, std::ostream *os) { *os << c.name; }

// Every channel of the board as left alone, then the case's changes.
std::vector<Values> board_with(const std::vector<Values> &changed) {
  std::vector<Values> all = {{0, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {2, 0, 0, 0, 0}, {2, 3, 0, 0, 0}};
  for (const Values &values : changed) {
    for (Values &channel : all) {
      if (channel.chip == values.chip && channel.channel == values.channel) channel = values;
    }
  }
  return all;
}

class ApplyFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why_not;
    if (!pwm_testing::enter_private_sysfs(why_not)) GTEST_SKIP() << why_not;
    std::filesystem::create_directories(pwm_testing::kPwmClass);
    add_board();
    scratch_.make_folder("conf");
  }

  Finished run(const std::vector<std::string> &arguments) const {
    std::vector<std::string> argv = {DUTYPORT_PATH, "apply"};
    for (const std::string &argument : arguments) {
      argv.push_back(with_folder(argument, scratch_.path("conf")));
    }
    return pwm_testing::run_program(argv, {}, scratch_.root());
  }

  pwm_testing::ScratchDir scratch_;
};

class DutyportApply : public ApplyFixture, public ::testing::WithParamInterface<ApplyCase> {};

TEST_P(DutyportApply, ChecksEveryLineThenAppliesThem) {
  const ApplyCase &c = GetParam();
  for (const auto &[name, content] : c.files) scratch_.put("conf/" + name, content);
  const Finished got = run(c.arguments);
  EXPECT_EQ(got.exit_status, c.status) << got.err;
  EXPECT_EQ(got.err, with_folder(c.err, scratch_.path("conf")));
  EXPECT_EQ(got.out, "") << "nothing, the library's lines neither, on standard output";
  for (const Values &want : board_with(c.channels)) {
    const std::string channel =
        "pwmchip" + std::to_string(want.chip) + " channel " + std::to_string(want.channel);
    EXPECT_EQ(number(want.chip, want.channel, "period"), want.period) << channel;
    EXPECT_EQ(number(want.chip, want.channel, "duty_cycle"), want.duty) << channel;
    EXPECT_EQ(number(want.chip, want.channel, "enable"), want.enable) << channel;
  }
}

const char kGoodLines[] = "# the fan\n"
                          "pwm-gpio 0 --freq 25kHz --duty 40% --enable\n"
                          "\n"
                          "   # a servo, by number and by entry\n"
                          "2 0 --period 20ms --duty 1.5ms --enable\n"
                          "\t pwmchip2   3\t--period=1ms --duty=0.25ms\n";

const std::vector<Values> kGoodValues = {
    {0, 0, 40000, 16000, 1}, {2, 0, 20000000, 1500000, 1}, {2, 3, 1000000, 250000, 0}};

INSTANTIATE_TEST_SUITE_P(
    Files, DutyportApply,
    ::testing::Values(
        ApplyCase{"good lines by name, number and pwmchipN, comments and blanks",
                  {{"a.conf", kGoodLines}},
                  {"{conf}/a.conf"},
                  0,
                  "",
                  kGoodValues},
        ApplyCase{"a last line without its line end",
                  {{"a.conf", "pwm-gpio 1 --period 1ms"}},
                  {"{conf}/a.conf"},
                  0,
                  "",
                  {{0, 1, 1000000, 0, 0}}},
        ApplyCase{"only comments and blank lines",
                  {{"a.conf", "# pwm-gpio 0 --enable\n\n  \t\n#\n"}},
                  {"{conf}/a.conf"},
                  0,
                  "",
                  {}},
        ApplyCase{
            "every kind of unreadable line, each named, nothing written",
            {{"a.conf", "pwm-gpio 0 --freq 50Hz --enable\n"
                        "pwm-gpio 1 --speed 5\n"
                        "pwm-gpio 1 --period 20x\n"
                        "pwm-gpio --enable\n"
                        "pwm-gpio one --enable\n"
                        "pwmchipX 0 --enable\n"
                        "pwm-gpio 1\n"
                        "pwm-gpio 1 --duty 1ms --duty 2ms\n"
                        "pwm-gpio 1 --polarity inverted\n"
                        "pwm-gpio 1 --duty\n"
                        "pwm-gpio 1 --freq 0.1Hz\n"
                        "pwm-gpio 1 --duty 101%\n"},
             {"b.conf", "2 0 --period 5s\n2 3 --period 1ms\n"}},
            {"{conf}/a.conf", "{conf}/b.conf"},
            2,
            "{conf}/a.conf:2: unknown option '--speed'\n"
            "{conf}/a.conf:3: --period: unknown unit 'x' in '20x': a time takes ns, us, ms or s "
            "(a bare number is ns)\n"
            "{conf}/a.conf:4: set takes CHIP and CHANNEL\n"
            "{conf}/a.conf:5: 'one' is no channel: a channel is a number\n"
            "{conf}/a.conf:6: 'pwmchipX' is no chip: pwmchip takes a number\n"
            "{conf}/a.conf:7: set: nothing to set\n"
            "{conf}/a.conf:8: --duty is given twice\n"
            "{conf}/a.conf:9: --polarity takes normal or inversed, not 'inverted'\n"
            "{conf}/a.conf:10: --duty needs a value\n"
            "{conf}/a.conf:11: --freq: '0.1Hz' gives a period of 10000000000 ns, more than the "
            "4294967295 ns the kernel's attribute holds\n"
            "{conf}/a.conf:12: --duty: '101%' is above 100% of the period\n"
            "{conf}/b.conf:1: --period: '5s' is more than 4294967295 ns (about 4.29 s), the most "
            "the kernel's attribute holds\n",
            {}},
        ApplyCase{"a file that is not there, the others still checked and nothing written",
                  {{"a.conf", "pwm-gpio 0 --freq 50Hz\n"}},
                  {"{conf}/a.conf", "{conf}/none.conf"},
                  2,
                  "{conf}/none.conf: No such file or directory\n",
                  {}},
        ApplyCase{"a folder named as a file", {}, {"{conf}"}, 2, "{conf}: Is a directory\n", {}},
        ApplyCase{"absent chips and channels named, the other lines applied",
                  {{"a.conf", "pwm-fan 0 --freq 50Hz\n"
                              "pwm-gpio 0 --period 1ms --enable\n"
                              "5 0 --freq 50Hz\n"
                              "pwm-gpio 2 --freq 50Hz\n"
                              "2 0 --period 1ms --duty 2ms\n"
                              "2 3 --period 2ms --duty 50%\n"}},
                  {"{conf}/a.conf"},
                  1,
                  "{conf}/a.conf:1: no chip of device 'pwm-fan'; the chips are: pwmchip0 "
                  "(pwm-gpio) pwmchip2 (1f00098000.pwm)\n"
                  "{conf}/a.conf:3: no such chip: pwmchip5; the chips are: pwmchip0 (pwm-gpio) "
                  "pwmchip2 (1f00098000.pwm)\n"
                  "{conf}/a.conf:4: pwmchip0 has 2 channels (npwm): channel 2 is not below 2\n"
                  "{conf}/a.conf:5: the duty cycle 2000000 ns is above the period 1000000 ns: the "
                  "kernel takes no duty cycle longer than the period\n",
                  {{0, 0, 1000000, 0, 1}, {2, 3, 2000000, 1000000, 0}}},
        ApplyCase{"several files in the order given, the later line last",
                  {{"b.conf", "pwm-gpio 0 --period 2ms --duty 1ms\n"},
                   {"a.conf", "pwm-gpio 0 --period 1ms --enable\n2 0 --period 3ms\n"}},
                  {"{conf}/a.conf", "{conf}/b.conf"},
                  0,
                  "",
                  {{0, 0, 2000000, 1000000, 1}, {2, 0, 3000000, 0, 0}}},
        ApplyCase{"a frequency that does not divide 10^9 ns, without the note",
                  {{"a.conf", "2 0 --freq 3Hz\n"}},
                  {"{conf}/a.conf"},
                  0,
                  "",
                  {{2, 0, 333333333, 0, 0}}},
        ApplyCase{"--check of good lines writes nothing",
                  {{"a.conf", kGoodLines}},
                  {"--check", "{conf}/a.conf"},
                  0,
                  "",
                  {}},
        ApplyCase{"--check of an absent chip: only applying looks at chips",
                  {{"a.conf", "pwm-fan 0 --freq 50Hz\n"}},
                  {"--check", "{conf}/a.conf"},
                  0,
                  "",
                  {}},
        ApplyCase{"--check names the unreadable lines",
                  {{"a.conf", "pwm-gpio 0 --freq 50Hz\npwm-gpio 0 --freq 50\n2 0 --freq 5kHz5\n"}},
                  {"{conf}/a.conf", "--check"},
                  2,
                  "{conf}/a.conf:3: --freq: unknown unit 'kHz5' in '5kHz5': a frequency takes Hz, "
                  "kHz or MHz (a bare number is Hz)\n",
                  {}},
        ApplyCase{"--chip by number: that chip's lines by number, entry and name",
                  {{"a.conf", "pwm-fan 0 --freq 50Hz\n" + std::string(kGoodLines) +
                                  "1f00098000.pwm 3 --enable\n"}},
                  {"--chip", "2", "{conf}/a.conf"},
                  0,
                  "",
                  {{2, 0, 20000000, 1500000, 1}, {2, 3, 1000000, 250000, 1}}},
        ApplyCase{"--chip=pwmchipN, as the unit gives it",
                  {{"a.conf", "pwm-fan 0 --freq 50Hz\n" + std::string(kGoodLines)}},
                  {"--chip=pwmchip0", "{conf}/a.conf"},
                  0,
                  "",
                  {{0, 0, 40000, 16000, 1}}},
        ApplyCase{"--chip by device name takes the lines by number too",
                  {{"a.conf", "pwm-fan 0 --freq 50Hz\n" + std::string(kGoodLines)}},
                  {"--chip", "1f00098000.pwm", "{conf}/a.conf"},
                  0,
                  "",
                  {{2, 0, 20000000, 1500000, 1}, {2, 3, 1000000, 250000, 0}}},
        ApplyCase{"--chip still checks the other chips' lines",
                  {{"a.conf", "2 0 --period 1ms\npwm-fan 0 --frequency 50Hz\n"}},
                  {"--chip", "pwmchip2", "{conf}/a.conf"},
                  2,
                  "{conf}/a.conf:2: unknown option '--frequency'\n",
                  {}},
        ApplyCase{"--chip: a refusal on that chip is named, its other lines applied",
                  {{"a.conf", "2 9 --period 1ms\npwm-gpio 9 --period 1ms\n2 0 --period 1ms\n"}},
                  {"--chip", "pwmchip2", "{conf}/a.conf"},
                  1,
                  "{conf}/a.conf:1: pwmchip2 has 4 channels (npwm): channel 9 is not below 4\n",
                  {{2, 0, 1000000, 0, 0}}},
        ApplyCase{"--chip of a chip that is not there: its lines are named",
                  {{"a.conf", "pwmchip7 0 --period 1ms\n2 0 --period 1ms\n"}},
                  {"--chip", "pwmchip7", "{conf}/a.conf"},
                  1,
                  "{conf}/a.conf:1: no such chip: pwmchip7; the chips are: pwmchip0 (pwm-gpio) "
                  "pwmchip2 (1f00098000.pwm)\n",
                  {}}),
    [](const ::testing::TestParamInfo<ApplyCase> &info) {
      return "case" + std::to_string(info.index);
    });

TEST(DutyportApplyUsage, RefusesOptionsItDoesNotKnow) {
  pwm_testing::ScratchDir scratch;
  for (const std::vector<std::string> &arguments :
       {std::vector<std::string>{"--chip"}, {"--chip="}, {"--chip", "pwmchipX"}, {"--dry-run"}}) {
    std::vector<std::string> argv = {DUTYPORT_PATH, "apply"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const Finished got = pwm_testing::run_program(argv, {}, scratch.root());
    EXPECT_EQ(got.exit_status, 2) << arguments.back();
    EXPECT_NE(got.err.find("usage: dutyport apply [--check] [--chip CHIP] [FILE]..."),
              std::string::npos)
        << got.err;
  }
  const Finished help =
      pwm_testing::run_program({DUTYPORT_PATH, "apply", "--help"}, {}, scratch.root());
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.out.rfind("usage: dutyport apply", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("/etc/dutyport.d/*.conf"), std::string::npos);
}

// Without FILE: /etc/dutyport.conf, then /etc/dutyport.d/*.conf by name.
// The child binds a folder of its own over /etc inside the test's mount
// namespace, where the machine's /etc is never touched.
class DutyportApplyDefaults : public ApplyFixture {};

TEST_F(DutyportApplyDefaults, ReadsTheMainFileThenTheFolderByName) {
  scratch_.make_folder("etc");
  scratch_.make_folder("etc/dutyport.d");
  scratch_.put("etc/dutyport.conf", "pwm-gpio 0 --period 1ms\n2 0 --period 1ms\n");
  scratch_.put("etc/dutyport.d/20-servo.conf", "pwm-gpio 0 --period 3ms\n");
  scratch_.put("etc/dutyport.d/10-fan.conf", "pwm-gpio 0 --period 2ms\n2 3 --period 1ms\n");
  scratch_.put("etc/dutyport.d/30-old.conf.bak", "pwm-gpio 0 --period 9ms\n");
  scratch_.put("etc/dutyport.d/40-typo.conf", "2 3 --enable --speed 1\n");
  const std::string etc = scratch_.path("etc");
  const auto run_with_etc = [&](const char *option) {
    return pwm_testing::run_forked(
        [&] {
          if (mount(etc.c_str(), "/etc", nullptr, MS_BIND, nullptr) != 0) return 125;
          execl(DUTYPORT_PATH, DUTYPORT_PATH, "apply", option, static_cast<char *>(nullptr));
          return 127;
        },
        [] {}, scratch_.root());
  };
  const Finished typo = run_with_etc("--check");
  EXPECT_EQ(typo.exit_status, 2);
  EXPECT_EQ(typo.err, "/etc/dutyport.d/40-typo.conf:1: unknown option '--speed'\n");

  scratch_.remove("etc/dutyport.d/40-typo.conf");
  const Finished got = run_with_etc("--chip=pwmchip0");
  EXPECT_EQ(got.exit_status, 0) << got.err;
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(number(0, 0, "period"), 3000000u) << "20-servo.conf last, 30-old.conf.bak not read";
  EXPECT_EQ(number(2, 0, "period"), 0u) << "another chip's line";
  EXPECT_EQ(number(2, 3, "period"), 0u) << "another chip's line";

  scratch_.remove("etc/dutyport.conf");
  scratch_.remove("etc/dutyport.d/10-fan.conf");
  scratch_.remove("etc/dutyport.d/20-servo.conf");
  scratch_.remove("etc/dutyport.d/30-old.conf.bak");
  const Finished none = run_with_etc("--check");
  EXPECT_EQ(none.exit_status, 0) << "no file is nothing to do: " << none.err;
  EXPECT_EQ(none.err, "");
}

}  // namespace
