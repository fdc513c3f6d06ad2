// SPDX-License-Identifier: MIT
// The reasons a caller reads and the sink a host installs: the sink takes
// exactly the lines standard output would have had, the reason belongs to
// the thread whose operation failed, and a refused value is EINVAL.
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Dutyport.h"
#include "Dutyport_Waveform.h"
#include "channel_files.h"
#include "processes.h"

using pwm_testing::ChannelFiles;
using pwm_testing::printed_by;

namespace {

constexpr uint8_t kAbsentChip = 255;

void keep_line(void *context, const char *line) {
  static_cast<std::vector<std::string> *>(context)->emplace_back(line);
}

// A failure of each kind the two classes print: attribute missing, value
// refused, channel not held.
void fail_in_every_way(Dutyport_Base &channel, Dutyport_Waveform &port) {
  (void)channel.get_period();
  channel.set_freq(0);
  (void)channel.set_period_and_duty_cycle(1000, 2000);
  port.enable(true);
  (void)port.set_period_and_duty_cycle(1000, 2000);
}

std::vector<std::string> lines_of(const std::string &printed) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = printed.find('\n'); end != std::string::npos;
       start = end + 1, end = printed.find('\n', start)) {
    lines.push_back(printed.substr(start, end - start));
  }
  return lines;
}

class Reasons : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Dutyport_Waveform::has_char_device(kAbsentChip))
      GTEST_SKIP() << "this machine has chip 255";
    channel = files.open();
    files.dir().remove("period");
    (void)printed_by([&] { port = std::make_unique<Dutyport_Waveform>(kAbsentChip, 1); });
  }
  void TearDown() override { Dutyport_Base::set_line_sink(nullptr, nullptr); }

  ChannelFiles files;
  std::unique_ptr<Dutyport_Base> channel;
  std::unique_ptr<Dutyport_Waveform> port;
};

TEST_F(Reasons, SinkTakesExactlyTheLinesOfStandardOutput) {
  const std::string printed = printed_by([&] { fail_in_every_way(*channel, *port); });
  ASSERT_EQ(lines_of(printed).size(), 5U) << printed;

  std::vector<std::string> sunk;
  Dutyport_Base::set_line_sink(keep_line, &sunk);
  EXPECT_EQ(printed_by([&] { fail_in_every_way(*channel, *port); }), "");
  EXPECT_EQ(sunk, lines_of(printed));

  // A null sink gives standard output back; Dutyport_Waveform's is the same.
  Dutyport_Waveform::set_line_sink(nullptr, &sunk);
  EXPECT_EQ(printed_by([&] { fail_in_every_way(*channel, *port); }), printed);
  EXPECT_EQ(sunk.size(), 5U);
}

TEST_F(Reasons, EachFailureLeavesItsErrnoAndTheTextOfItsLine) {
  struct Case {
    const char *what;
    std::function<void()> fail;
    int number;
    std::string text;
  };
  const std::string period = files.path("period");
  const std::vector<Case> cases = {
      {"missing period", [&] { (void)channel->get_period(); }, ENOENT,
       period + " Unable to get period"},
      {"zero frequency", [&] { channel->set_freq(0); }, EINVAL, "freq can't be 0"},
      {"duty above period", [&] { (void)channel->set_period_and_duty_cycle(1000, 2000); }, EINVAL,
       period + " Refused duty cycle 2000 above period 1000"},
      {"waveform not held", [&] { port->enable(true); }, EBADF,
       "/dev/pwmchip255 channel 1 Unable to enable: channel not held"},
      {"waveform duty above period", [&] { (void)port->set_period_and_duty_cycle(1000, 2000); },
       EINVAL, "/dev/pwmchip255 channel 1 Refused duty cycle 2000 above period 1000"},
      {"waveform zero frequency", [&] { port->set_freq(0); }, EINVAL, "freq can't be 0"},
  };
  for (const Case &c : cases) {
    const std::string printed = printed_by(c.fail);
    const Dutyport_Error reason = Dutyport_Waveform::last_error();
    EXPECT_EQ(printed, "LinuxDutyport: " + c.text + "\n") << c.what;
    EXPECT_EQ(reason.number, c.number) << c.what;
    EXPECT_EQ(reason.text, c.text) << c.what;
    // Whichever class succeeds next clears it.
    (void)port->get_period();
    EXPECT_FALSE(Dutyport_Base::last_error()) << c.what;
  }
}

TEST_F(Reasons, BelongToTheThreadWhoseOperationFailed) {
  (void)printed_by([&] { (void)channel->get_period(); });
  ASSERT_EQ(Dutyport_Base::last_error().number, ENOENT);
  Dutyport_Error seen_there{-1, "", ""};
  std::thread other([&] { seen_there = Dutyport_Base::last_error(); });
  other.join();
  EXPECT_FALSE(seen_there);
  EXPECT_EQ(Dutyport_Base::last_error().number, ENOENT);
}

TEST(WaveformReasons, OpenErrorIsTheReasonOfTheConstructor) {
  if (Dutyport_Waveform::has_char_device(kAbsentChip)) GTEST_SKIP() << "this machine has chip 255";
  std::vector<std::string> sunk;
  Dutyport_Base::set_line_sink(keep_line, &sunk);
  const Dutyport_Waveform port(kAbsentChip, 1);
  const Dutyport_Error reason = Dutyport_Waveform::last_error();
  Dutyport_Base::set_line_sink(nullptr, nullptr);
  EXPECT_EQ(reason.number, ENOENT);
  EXPECT_EQ(reason.path, "/dev/pwmchip255");
  EXPECT_EQ(sunk, std::vector<std::string>{"LinuxDutyport: " + reason.text});
}

}  // namespace
