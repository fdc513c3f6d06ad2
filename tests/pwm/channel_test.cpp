// SPDX-License-Identifier: MIT
// Dutyport_Base on attribute files in a scratch folder: what each operation
// writes and reads, and what it prints and gives when the file lets it down.
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <set>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Dutyport.h"
#include "channel_files.h"
#include "processes.h"

using pwm_testing::ChannelFiles;
using pwm_testing::Finished;
using pwm_testing::open_descriptors;
using pwm_testing::owned_text;
using pwm_testing::printed_by;
using pwm_testing::run_forked;

namespace {

class Channel : public ::testing::Test {
 protected:
  ChannelFiles files;
};

struct WriteCase {
  const char *name;
  void (*act)(Dutyport_Base &);
  const char *attribute;
  const char *written;
};

void PrintTo(const WriteCase &c, std::ostream *os) { *os << c.name; }

class ChannelWrites : public Channel, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(ChannelWrites, ReplaceTheAttributeSilently) {
  const WriteCase &c = GetParam();
  // Longer than any value written, so a write that does not truncate shows.
  files.dir().put(c.attribute, "999999999999\n");
  auto channel = files.open();
  EXPECT_EQ(printed_by([&] { c.act(*channel); }), "");
  EXPECT_EQ(files.dir().text(c.attribute), c.written);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, ChannelWrites,
    ::testing::Values(
        WriteCase{"EnableOn", [](Dutyport_Base &p) { p.enable(true); }, "enable", "1"},
        WriteCase{"EnableOff", [](Dutyport_Base &p) { p.enable(false); }, "enable", "0"},
        WriteCase{"Period", [](Dutyport_Base &p) { p.set_period(20000000); }, "period", "20000000"},
        WriteCase{"PeriodMax", [](Dutyport_Base &p) { p.set_period(UINT32_MAX); }, "period",
                  "4294967295"},
        WriteCase{"Freq50", [](Dutyport_Base &p) { p.set_freq(50); }, "period", "20000000"},
        WriteCase{"Freq3Truncates", [](Dutyport_Base &p) { p.set_freq(3); }, "period", "333333333"},
        WriteCase{"FreqOneGiga", [](Dutyport_Base &p) { p.set_freq(1000000000); }, "period", "1"},
        WriteCase{"FreqAboveOneGigaGivesZero", [](Dutyport_Base &p) { p.set_freq(1000000001); },
                  "period", "0"},
        WriteCase{"FreqMaxGivesZero", [](Dutyport_Base &p) { p.set_freq(UINT32_MAX); }, "period",
                  "0"},
        WriteCase{"PolarityNormal", [](Dutyport_Base &p) { p.set_polarity(Dutyport_Base::NORMAL); },
                  "polarity", "normal"},
        WriteCase{"PolarityInverse",
                  [](Dutyport_Base &p) { p.set_polarity(Dutyport_Base::Polarity::INVERSE); },
                  "polarity", "inversed"},
        WriteCase{"PolarityOutOfRange",
                  [](Dutyport_Base &p) { p.set_polarity(static_cast<Dutyport_Base::Polarity>(7)); },
                  "polarity", "inversed"}),
    [](const auto &info) { return std::string(info.param.name); });

struct ReadCase {
  const char *name;
  const char *attribute;
  const char *held;
  uint32_t (*read)(Dutyport_Base &);
  uint32_t expected;
};

void PrintTo(const ReadCase &c, std::ostream *os) { *os << c.name; }

uint32_t enabled(Dutyport_Base &p) { return p.is_enabled() ? 1 : 0; }
uint32_t period(Dutyport_Base &p) { return p.get_period(); }
uint32_t freq(Dutyport_Base &p) { return p.get_freq(); }
uint32_t polarity(Dutyport_Base &p) { return p.get_polarity(); }

class ChannelReads : public Channel, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ChannelReads, GiveTheAttributeSilently) {
  const ReadCase &c = GetParam();
  files.dir().put(c.attribute, c.held);
  auto channel = files.open();
  uint32_t got = 0;
  EXPECT_EQ(printed_by([&] { got = c.read(*channel); }), "");
  EXPECT_EQ(got, c.expected);
  EXPECT_EQ(files.dir().text(c.attribute), c.held) << "a read must leave the attribute alone";
}

INSTANTIATE_TEST_SUITE_P(
    Operations, ChannelReads,
    ::testing::Values(
        ReadCase{"EnabledOne", "enable", "1\n", enabled, 1},
        ReadCase{"EnabledTwo", "enable", "2\n", enabled, 1},
        ReadCase{"EnabledZero", "enable", "0\n", enabled, 0},
        ReadCase{"Period", "period", "20000000\n", period, 20000000},
        ReadCase{"PeriodWithoutLineEnd", "period", "1500", period, 1500},
        ReadCase{"Freq50", "period", "20000000\n", freq, 50},
        ReadCase{"Freq3", "period", "333333333\n", freq, 3},
        ReadCase{"FreqOfOneNanosecond", "period", "1\n", freq, 1000000000},
        ReadCase{"FreqOfZeroPeriod", "period", "0\n", freq, 0},
        ReadCase{"PolarityNormal", "polarity", "normal\n", polarity, Dutyport_Base::NORMAL},
        ReadCase{"PolarityInversed", "polarity", "inversed\n", polarity, Dutyport_Base::INVERSE},
        ReadCase{"PolarityOtherWord", "polarity", "reversed\n", polarity, Dutyport_Base::INVERSE},
        ReadCase{"PolarityLongerWordStartingNormal", "polarity", "normalized\n", polarity,
                 Dutyport_Base::INVERSE},
        // Longer than the 16-byte buffer: cut, never written past it.
        ReadCase{"PolarityLongWord", "polarity", "normal0123456789abcdefghijklmnopqrstuvwxyz\n",
                 polarity, Dutyport_Base::INVERSE}),
    [](const auto &info) { return std::string(info.param.name); });

enum class Fault { Missing, Directory, NotANumber, Empty };

struct FailureCase {
  const char *name;
  const char *attribute;
  Fault fault;
  uint32_t (*act)(Dutyport_Base &);
  const char *complaint;  // after "LinuxDutyport: <path> "
  const char *repaired;   // a good value for the attribute, to show the object still works
};

void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

void break_attribute(const pwm_testing::ScratchDir &dir, const std::string &attribute,
                     Fault fault) {
  dir.remove(attribute);
  switch (fault) {
    case Fault::Missing: break;
    case Fault::Directory:
      // Root reads and writes any plain file; a folder refuses both.
      dir.make_folder(attribute);
      break;
    case Fault::NotANumber: dir.put(attribute, "on\n"); break;
    case Fault::Empty: dir.put(attribute, ""); break;
  }
}

// The errno a caller reads after each fault: a folder refuses the write
// and the read (EISDIR), a text that is no number is EINVAL.
int errno_of(Fault fault) {
  switch (fault) {
    case Fault::Missing: return ENOENT;
    case Fault::Directory: return EISDIR;
    default: return EINVAL;
  }
}

class ChannelFailures : public Channel, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ChannelFailures, PrintOneLineAndGiveTheNeutralResult) {
  const FailureCase &c = GetParam();
  auto channel = files.open();
  break_attribute(files.dir(), c.attribute, c.fault);

  uint32_t got = 12345;
  const std::string complaint = files.path(c.attribute) + " " + c.complaint;
  EXPECT_EQ(printed_by([&] { got = c.act(*channel); }), "LinuxDutyport: " + complaint + "\n");
  EXPECT_EQ(got, 0u);
  // The reason behind the line, for the caller.
  const Dutyport_Error reason = Dutyport_Base::last_error();
  EXPECT_EQ(reason.number, errno_of(c.fault)) << std::strerror(reason.number);
  EXPECT_EQ(reason.text, complaint);
  EXPECT_EQ(reason.path, files.path(c.attribute));

  files.dir().remove(c.attribute);
  files.dir().put(c.attribute, c.repaired);
  EXPECT_EQ(printed_by([&] { got = c.act(*channel); }), "");
  // A success clears the reason.
  EXPECT_FALSE(Dutyport_Base::last_error());
  EXPECT_EQ(Dutyport_Base::last_error().text, "");
  EXPECT_TRUE(channel->set_duty_cycle(1000));
  EXPECT_EQ(channel->get_duty_cycle(), 1000u);
}

uint32_t enable_on(Dutyport_Base &p) { return p.enable(true), 0; }
uint32_t enable_off(Dutyport_Base &p) { return p.enable(false), 0; }
uint32_t set_period(Dutyport_Base &p) { return p.set_period(20000000), 0; }
uint32_t set_freq(Dutyport_Base &p) { return p.set_freq(50), 0; }
uint32_t set_polarity(Dutyport_Base &p) { return p.set_polarity(Dutyport_Base::INVERSE), 0; }

INSTANTIATE_TEST_SUITE_P(
    Operations, ChannelFailures,
    ::testing::Values(
        FailureCase{"EnableMissing", "enable", Fault::Missing, enable_on, "Unable to enable", ""},
        FailureCase{"DisableDirectory", "enable", Fault::Directory, enable_off, "Unable to disable",
                    ""},
        FailureCase{"StatusMissing", "enable", Fault::Missing, enabled, "Unable to get status",
                    "0\n"},
        FailureCase{"StatusDirectory", "enable", Fault::Directory, enabled, "Unable to get status",
                    "0\n"},
        FailureCase{"StatusNotANumber", "enable", Fault::NotANumber, enabled,
                    "Unable to get status", "0\n"},
        FailureCase{"StatusEmpty", "enable", Fault::Empty, enabled, "Unable to get status", "0\n"},
        FailureCase{"SetPeriodMissing", "period", Fault::Missing, set_period,
                    "Unable to set period", ""},
        FailureCase{"SetPeriodDirectory", "period", Fault::Directory, set_period,
                    "Unable to set period", ""},
        FailureCase{"SetFreqMissing", "period", Fault::Missing, set_freq, "Unable to set period",
                    ""},
        FailureCase{"GetPeriodMissing", "period", Fault::Missing, period, "Unable to get period",
                    "0\n"},
        FailureCase{"GetPeriodNotANumber", "period", Fault::NotANumber, period,
                    "Unable to get period", "0\n"},
        // One line only: get_freq says nothing of its own after get_period's.
        FailureCase{"GetFreqDirectory", "period", Fault::Directory, freq, "Unable to get period",
                    "0\n"},
        FailureCase{"GetFreqEmpty", "period", Fault::Empty, freq, "Unable to get period", "0\n"},
        FailureCase{"SetPolarityMissing", "polarity", Fault::Missing, set_polarity,
                    "Unable to set polarity", ""},
        FailureCase{"GetPolarityMissing", "polarity", Fault::Missing, polarity,
                    "Unable to get polarity", "normal\n"},
        FailureCase{"GetPolarityDirectory", "polarity", Fault::Directory, polarity,
                    "Unable to get polarity", "normal\n"},
        FailureCase{"GetPolarityEmpty", "polarity", Fault::Empty, polarity,
                    "Unable to get polarity", "normal\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Channel, ZeroFrequencyIsRefusedWithoutTouchingThePeriod) {
  files.dir().put("period", "1234\n");
  auto channel = files.open();
  EXPECT_EQ(printed_by([&] { channel->set_freq(0); }), "LinuxDutyport: freq can't be 0\n");
  EXPECT_EQ(files.dir().text("period"), "1234\n");
  // A refused value has no errno of the system's: EINVAL stands for it.
  EXPECT_EQ(Dutyport_Base::last_error().number, EINVAL);
  EXPECT_EQ(Dutyport_Base::last_error().text, "freq can't be 0");
}

TEST_F(Channel, ConstructionExportsTheChannelAndLeavesTheRestAlone) {
  for (const uint8_t number : {0, 1, 255}) {
    files.dir().put("export", "");
    EXPECT_EQ(printed_by([&] { files.open(number); }), "");
    EXPECT_EQ(files.dir().text("export"), std::to_string(number));
  }
  for (const char *attribute : {"polarity", "enable", "duty_cycle", "period"}) {
    EXPECT_EQ(files.dir().text(attribute), "") << attribute;
  }
}

TEST_F(Channel, FailedExportDoesNotStopConstruction) {
  files.dir().remove("export");
  auto channel = files.open();
  EXPECT_FALSE(files.dir().exists("export")) << "a missing attribute must not be created";
  channel->enable(true);
  EXPECT_EQ(files.dir().text("enable"), "1");
}

TEST_F(Channel, DutyCycleGoesStraightToTheOpenAttribute) {
  auto channel = files.open();
  EXPECT_EQ(channel->get_duty_cycle(), 0u);
  std::string printed = printed_by([&] {
    EXPECT_TRUE(channel->set_duty_cycle(1500000));
    EXPECT_EQ(channel->get_duty_cycle(), 1500000u);
    EXPECT_TRUE(channel->set_duty_cycle(1000000));
  });
  EXPECT_EQ(printed, "");
  EXPECT_EQ(channel->get_duty_cycle(), 1000000u);
  // No seek and no separator: on a plain file the second value follows the first.
  EXPECT_EQ(files.dir().text("duty_cycle"), "15000001000000");
}

TEST_F(Channel, DutyCycleIsNeverRead) {
  files.dir().put("duty_cycle", "777\n");
  auto channel = files.open();
  EXPECT_EQ(channel->get_duty_cycle(), 0u);
}

TEST_F(Channel, DutyCycleThatCannotBeWrittenGivesFalseQuietly) {
  std::array<char *, 5> paths = files.owned_paths({});
  std::free(paths[3]);
  paths[3] = owned_text("/dev/full");
  Dutyport_Base channel(paths[0], paths[1], paths[2], paths[3], paths[4], 1);
  bool written = true;
  EXPECT_EQ(printed_by([&] { written = channel.set_duty_cycle(1500000); }), "");
  EXPECT_FALSE(written);
  // No line, but the reason is there for the caller.
  EXPECT_EQ(Dutyport_Base::last_error().number, ENOSPC);
  EXPECT_EQ(channel.get_duty_cycle(), 0u);
}

TEST_F(Channel, FailedDutyCycleWriteKeepsTheLastGoodValue) {
  const std::set<int> before = open_descriptors();
  auto channel = files.open();
  std::set<int> added = open_descriptors();
  for (int fd : before) added.erase(fd);
  ASSERT_EQ(added.size(), 1u);
  ASSERT_TRUE(channel->set_duty_cycle(1500000));

  // From here on the object's descriptor refuses every write (ENOSPC).
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  ASSERT_EQ(dup3(full, *added.begin(), O_CLOEXEC), *added.begin());
  close(full);

  bool written = true;
  EXPECT_EQ(printed_by([&] { written = channel->set_duty_cycle(2000000); }), "");
  EXPECT_FALSE(written);
  EXPECT_EQ(channel->get_duty_cycle(), 1500000u);
}

TEST_F(Channel, NullPolarityPathFailsOnlyThePolarityPair) {
  auto channel = files.open(1, {"polarity"});
  EXPECT_EQ(printed_by([&] { channel->set_polarity(Dutyport_Base::INVERSE); }),
            "LinuxDutyport: (null) Unable to set polarity\n");
  Dutyport_Base::Polarity got = Dutyport_Base::INVERSE;
  EXPECT_EQ(printed_by([&] { got = channel->get_polarity(); }),
            "LinuxDutyport: (null) Unable to get polarity\n");
  EXPECT_EQ(got, Dutyport_Base::NORMAL);
  channel->enable(true);
  EXPECT_EQ(files.dir().text("enable"), "1");
}

// A host may run with standard input closed; the attribute then gets
// descriptor 0, which is as good as any other.
TEST_F(Channel, DutyCycleOnDescriptorZeroWorks) {
  const Finished finished = run_forked(
      [&] {
        const auto fail = [](const char *why) {
          std::puts(why);
          return 1;
        };
        if (close(STDIN_FILENO) != 0) return fail("standard input would not close");
        auto channel = files.open();
        if (fcntl(STDIN_FILENO, F_GETFD) == -1) return fail("the attribute is not on 0");
        if (!channel->set_duty_cycle(1500000)) return fail("the write was refused");
        channel.reset();
        if (fcntl(STDIN_FILENO, F_GETFD) != -1) return fail("descriptor 0 was left open");
        return 0;
      },
      [] {}, files.dir().root());
  EXPECT_EQ(finished.exit_status, 0) << finished.out << finished.err;
  EXPECT_EQ(files.dir().text("duty_cycle"), "1500000");
}

TEST_F(Channel, HoldsOneCloseOnExecDescriptorUntilDestroyed) {
  const std::set<int> before = open_descriptors();
  auto channel = files.open();
  std::set<int> added = open_descriptors();
  for (int fd : before) added.erase(fd);
  ASSERT_EQ(added.size(), 1u);
  const int fd = *added.begin();
  EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_ACCMODE, O_RDWR);

  channel->enable(true);
  channel->is_enabled();
  channel->set_freq(50);
  channel->get_freq();
  channel->set_polarity(Dutyport_Base::NORMAL);
  channel->get_polarity();
  EXPECT_EQ(open_descriptors(), [&] {
    std::set<int> with_channel = before;
    with_channel.insert(fd);
    return with_channel;
  }()) << "the other attributes are opened per call and closed again";

  channel.reset();
  EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
