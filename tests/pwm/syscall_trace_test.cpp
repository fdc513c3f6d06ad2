// What the channel asks of the kernel, counted in system calls made by the
// channel probe under strace.
#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "channel_files.h"
#include "refused_duty_cycle.h"
#include "strace_run.h"

using pwm_testing::ChannelFiles;
using pwm_testing::trace_probe;
using ::testing::MatchesRegex;

namespace {

// The calls strictly between the marker lines naming from and to.
std::vector<std::string> calls_between(const std::vector<std::string> &calls,
                                       const std::string &from, const std::string &to) {
  const auto names = [](const std::string &marker) {
    return [marker](const std::string &line) { return line.find(marker) != std::string::npos; };
  };
  const auto begin = std::find_if(calls.begin(), calls.end(), names(from));
  const auto end = std::find_if(begin, calls.end(), names(to));
  if (begin == calls.end() || end == calls.end())
    return {"markers " + from + " " + to + " not found"};
  return std::vector<std::string>(begin + 1, end);
}

// The duty-cycle attribute stays open, so an update is one write and a read
// of the cached value none.
TEST(DutyCycleCost, OneWriteToSetAndNoCallToGet) {
  ChannelFiles files;
  const pwm_testing::Traced traced =
      trace_probe({"cost", files.dir().root()}, "", files.dir().root());
  if (!traced.why_not.empty()) GTEST_SKIP() << traced.why_not;
  ASSERT_EQ(traced.finished.exit_status, 0) << traced.finished.err;

  const std::vector<std::string> update =
      calls_between(traced.calls, "/channel-probe/set_duty_cycle", "/channel-probe/get_duty_cycle");
  ASSERT_EQ(update.size(), 1u) << ::testing::PrintToString(update);
  EXPECT_THAT(update[0], MatchesRegex("write\\([0-9]+, \"1500000\", 7\\) += 7"));
  EXPECT_EQ(calls_between(traced.calls, "/channel-probe/get_duty_cycle", "/channel-probe/done"),
            std::vector<std::string>{});
  EXPECT_EQ(files.dir().text("duty_cycle"), "1500000");
}

using PermissionWaitTrace = pwm_testing::RefusedDutyCycle;

// How long it waits is shown by what it does, not by a clock: the first
// open and ten more, a pause of 100 ms before each of those.
TEST_F(PermissionWaitTrace, RetriesEveryTenthOfASecondForOneSecond) {
  const pwm_testing::Traced traced = trace_probe(
      {"open-as-nobody", files.dir().root()}, "openat,nanosleep,clock_nanosleep", scratch.root());
  if (!traced.why_not.empty()) GTEST_SKIP() << traced.why_not;
  EXPECT_EQ(traced.finished.exit_status, 1);
  EXPECT_EQ(traced.finished.err, refused_message());

  const std::string duty_open = "\"" + files.path("duty_cycle") + "\", O_RDWR|O_CLOEXEC)";
  std::string pattern;  // o for each refused open, p for each pause
  for (const std::string &call : traced.calls) {
    const bool refused = call.find("= -1 EACCES") != std::string::npos;
    if (call.find(duty_open) != std::string::npos) {
      pattern += refused ? 'o' : '!';
    } else if (call.find("nanosleep(") != std::string::npos) {
      pattern += call.find("{tv_sec=0, tv_nsec=100000000}") != std::string::npos ? 'p' : '?';
    }
  }
  EXPECT_EQ(pattern, "opopopopopopopopopopo");
}

}  // namespace
