// SPDX-License-Identifier: MIT
// set_period_and_duty_cycle on attribute files in a scratch folder: which
// of the two writes comes first, decided by the present period, and where
// the call stops when a write or the read is refused.
#include <cstdint>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Dutyport.h"
#include "channel_files.h"
#include "processes.h"
#include "write_order.h"

using pwm_testing::ChannelFiles;
using pwm_testing::Finished;
using pwm_testing::open_descriptors;
using pwm_testing::printed_by;
using pwm_testing::WriteOrder;

namespace {

using Order = std::vector<std::string>;
const Order kDutyFirst = {"duty_cycle", "period"};
const Order kPeriodFirst = {"period", "duty_cycle"};

class PeriodAndDuty : public ::testing::Test {
 protected:
  // The line the call prints for a write the period attribute refused.
  std::string period_refused() const {
    return "LinuxDutyport: " + files.path("period") + " Unable to set period\n";
  }

  ChannelFiles files;
};

struct OrderCase {
  const char *name;
  const char *present_period;
  uint32_t period_ns;
  uint32_t duty_ns;
  const Order &order;
};

void PrintTo(const OrderCase &c, std::ostream *os) { *os << c.name; }

class PeriodAndDutyOrder : public PeriodAndDuty, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(PeriodAndDutyOrder, WritesFirstWhatFitsThePresentPeriod) {
  const OrderCase &c = GetParam();
  files.dir().put("period", c.present_period);
  auto channel = files.open();
  WriteOrder writes(files.dir().root());
  const std::set<int> before = open_descriptors();

  bool taken = false;
  EXPECT_EQ(printed_by([&] { taken = channel->set_period_and_duty_cycle(c.period_ns, c.duty_ns); }),
            "");
  EXPECT_TRUE(taken);
  EXPECT_EQ(writes.changed(), c.order);
  EXPECT_EQ(files.dir().text("period"), std::to_string(c.period_ns));
  // One write of the digits to the kept descriptor, as set_duty_cycle makes.
  EXPECT_EQ(files.dir().text("duty_cycle"), std::to_string(c.duty_ns));
  EXPECT_EQ(channel->get_duty_cycle(), c.duty_ns);
  EXPECT_EQ(open_descriptors(), before);
}

INSTANTIATE_TEST_SUITE_P(
    PresentPeriods, PeriodAndDutyOrder,
    ::testing::Values(
        OrderCase{"ShorterPeriod", "20000000\n", 10000000, 5000000, kDutyFirst},
        OrderCase{"DutyAboveThePresentPeriod", "1000000\n", 20000000, 1500000, kPeriodFirst},
        OrderCase{"DutyEqualToThePresentPeriod", "1500000\n", 20000000, 1500000, kDutyFirst},
        OrderCase{"DutyOneAboveThePresentPeriod", "1499999\n", 20000000, 1500000, kPeriodFirst},
        OrderCase{"DutyEqualToTheNewPeriod", "20000000\n", 10000000, 10000000, kDutyFirst},
        OrderCase{"SameValuesAgain", "20000000\n", 20000000, 1500000, kDutyFirst},
        OrderCase{"LargestValues", "4294967295\n", UINT32_MAX, UINT32_MAX, kDutyFirst},
        // A fresh channel takes no duty cycle before it has a period, not even 0.
        OrderCase{"FreshChannelDutyZero", "0\n", 20000000, 0, kPeriodFirst},
        OrderCase{"FreshChannel", "0\n", 20000000, 1500000, kPeriodFirst}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PeriodAndDuty, DutyAboveThePeriodIsRefusedBeforeTheAttributesAreTouched) {
  auto channel = files.open();
  for (const bool period_readable : {true, false}) {
    SCOPED_TRACE(period_readable ? "period readable" : "period missing");
    if (period_readable) {
      files.dir().put("period", "20000000\n");
    } else {
      files.dir().remove("period");
    }
    WriteOrder writes(files.dir().root());
    bool taken = true;
    // One line: the period is not even read.
    EXPECT_EQ(printed_by([&] { taken = channel->set_period_and_duty_cycle(1000000, 1000001); }),
              "LinuxDutyport: " + files.path("period") +
                  " Refused duty cycle 1000001 above period 1000000\n");
    EXPECT_FALSE(taken);
    EXPECT_EQ(writes.changed(), Order{});
    EXPECT_EQ(files.dir().text("duty_cycle"), "");
    EXPECT_EQ(channel->get_duty_cycle(), 0u);
  }
  EXPECT_FALSE(files.dir().exists("period")) << "a missing period must not be created";
}

TEST_F(PeriodAndDuty, UnreadablePeriodWritesNothing) {
  auto channel = files.open();
  ASSERT_TRUE(channel->set_duty_cycle(1000));
  for (const char *held : {"", "on\n", "-\n"}) {
    SCOPED_TRACE(std::string("period holding \"") + held + "\"");
    files.dir().put("period", held);
    WriteOrder writes(files.dir().root());
    bool taken = true;
    EXPECT_EQ(printed_by([&] { taken = channel->set_period_and_duty_cycle(20000000, 1500000); }),
              "LinuxDutyport: " + files.path("period") + " Unable to get period\n");
    EXPECT_FALSE(taken);
    EXPECT_EQ(writes.changed(), Order{});
    EXPECT_EQ(files.dir().text("period"), held);
    EXPECT_EQ(channel->get_duty_cycle(), 1000u);
  }
  files.dir().remove("period");
  EXPECT_EQ(printed_by([&] { channel->set_period_and_duty_cycle(20000000, 1500000); }),
            "LinuxDutyport: " + files.path("period") + " Unable to get period\n");
  EXPECT_FALSE(files.dir().exists("period"));
  EXPECT_EQ(files.dir().text("duty_cycle"), "1000");
}

struct RefusalCase {
  const char *name;
  const char *present_period;
  const Order &taken_writes;  // the writes made before the refused one
  const char *period_after;
  uint32_t cached_after;
};

void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }

// Both refusals start from the same two states: with the present period of
// 20 ms the duty cycle of 1.5 ms is written first, with 1 ms the period.
constexpr uint32_t kNewPeriodNs = 20000000;
constexpr uint32_t kNewDutyNs = 1500000;

class RefusedDutyWrite : public PeriodAndDuty, public ::testing::WithParamInterface<RefusalCase> {
 protected:
  // From here on every write to the channel's kept descriptor is refused
  // (ENOSPC); the other attributes stay as they are.
  static void refuse_duty_writes(const std::set<int> &before_channel) {
    std::set<int> added = open_descriptors();
    for (int fd : before_channel) added.erase(fd);
    ASSERT_EQ(added.size(), 1u);
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    ASSERT_EQ(dup3(full, *added.begin(), O_CLOEXEC), *added.begin());
    close(full);
  }
};

TEST_P(RefusedDutyWrite, StopsThereQuietly) {
  const RefusalCase &c = GetParam();
  files.dir().put("period", c.present_period);
  const std::set<int> before = open_descriptors();
  auto channel = files.open();
  refuse_duty_writes(before);
  WriteOrder writes(files.dir().root());

  bool taken = true;
  EXPECT_EQ(
      printed_by([&] { taken = channel->set_period_and_duty_cycle(kNewPeriodNs, kNewDutyNs); }),
      "");
  EXPECT_FALSE(taken);
  EXPECT_EQ(writes.changed(), c.taken_writes);
  EXPECT_EQ(files.dir().text("period"), c.period_after);
  EXPECT_EQ(channel->get_duty_cycle(), c.cached_after);
}

const Order kNone = {};
const Order kPeriodOnly = {"period"};
const Order kDutyOnly = {"duty_cycle"};

INSTANTIATE_TEST_SUITE_P(
    Orders, RefusedDutyWrite,
    ::testing::Values(RefusalCase{"DutyFirst", "20000000\n", kNone, "20000000\n", 0},
                      RefusalCase{"PeriodFirst", "1000000\n", kPeriodOnly, "20000000", 0}),
    [](const auto &info) { return std::string(info.param.name); });

// The period attribute refuses user nobody's writes (EACCES) and lets him
// read it. The channel is opened by root before the call runs as nobody in
// a child, who keeps the open duty-cycle descriptor.
class RefusedPeriodWrite : public PeriodAndDuty, public ::testing::WithParamInterface<RefusalCase> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become user nobody in a child";
    ASSERT_EQ(chmod(files.dir().root().c_str(), 0755), 0);
  }

  pwm_testing::ScratchDir scratch;  // for the output of the child
};

TEST_P(RefusedPeriodWrite, StopsThereWithTheLineOfSetPeriod) {
  const RefusalCase &c = GetParam();
  files.dir().put("period", c.present_period);
  ASSERT_EQ(chmod(files.path("period").c_str(), 0444), 0);
  auto channel = files.open();
  auto writes = std::make_unique<WriteOrder>(files.dir().root());

  const Finished finished = pwm_testing::run_forked(
      [&] {
        if (!pwm_testing::drop_to_nobody()) return 3;
        const bool taken = channel->set_period_and_duty_cycle(kNewPeriodNs, kNewDutyNs);
        const uint32_t cached = channel->get_duty_cycle();
        // The child ends without unwinding: the channel and its copy of the
        // parent's watch are released here.
        channel.reset();
        writes.reset();
        if (taken) return 1;
        return cached == c.cached_after ? 0 : 2;
      },
      [] {}, scratch.root());
  EXPECT_EQ(finished.exit_status, 0) << "1: reported as taken, 2: wrong cached duty cycle";
  EXPECT_EQ(finished.out, period_refused());
  EXPECT_EQ(writes->changed(), c.taken_writes);
  EXPECT_EQ(files.dir().text("period"), c.period_after);
  EXPECT_EQ(files.dir().text("duty_cycle"),
            c.cached_after == 0 ? "" : std::to_string(c.cached_after));
}

INSTANTIATE_TEST_SUITE_P(
    Orders, RefusedPeriodWrite,
    ::testing::Values(RefusalCase{"DutyFirst", "20000000\n", kDutyOnly, "20000000\n", kNewDutyNs},
                      RefusalCase{"PeriodFirst", "1000000\n", kNone, "1000000\n", 0}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
