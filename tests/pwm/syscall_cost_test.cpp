// The cost of a duty-cycle update, counted in system calls: the attribute
// stays open, so an update is one write and a read of the cached value none.
#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "channel_files.h"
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
  if (begin == calls.end() || end == calls.end()) return {"markers " + from + " " + to + " not found"};
  return std::vector<std::string>(begin + 1, end);
}

TEST(DutyCycleCost, OneWriteToSetAndNoCallToGet) {
  ChannelFiles files;
  const pwm_testing::Traced traced = trace_probe({"cost", files.dir().root()}, "",
                                                 files.dir().root());
  if (!traced.why_not.empty()) GTEST_SKIP() << traced.why_not;
  ASSERT_EQ(traced.finished.exit_status, 0) << traced.finished.err;

  const std::vector<std::string> update = calls_between(
      traced.calls, "/channel-probe/set_duty_cycle", "/channel-probe/get_duty_cycle");
  ASSERT_EQ(update.size(), 1u) << ::testing::PrintToString(update);
  EXPECT_THAT(update[0], MatchesRegex("write\\([0-9]+, \"1500000\", 7\\) += 7"));
  EXPECT_EQ(calls_between(traced.calls, "/channel-probe/get_duty_cycle", "/channel-probe/done"),
            std::vector<std::string>{});
  EXPECT_EQ(files.dir().text("duty_cycle"), "1500000");
}

}  // namespace
