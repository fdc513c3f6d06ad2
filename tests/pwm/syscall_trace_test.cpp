// SPDX-License-Identifier: MIT
// What the channel asks of the kernel, counted in system calls made by the
// channel probe under strace.
#include <algorithm>
#include <cerrno>
#include <cstring>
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

// Every attribute reached by path is opened for the one access the call
// makes, and none is handed down to a program the host starts.
TEST(AttributeOpens, OnlyTheAccessNeededAndCloseOnExec) {
  ChannelFiles files;
  const pwm_testing::Traced traced =
      trace_probe({"attributes", files.dir().root()}, "openat", files.dir().root());
  if (!traced.why_not.empty()) GTEST_SKIP() << traced.why_not;
  ASSERT_EQ(traced.finished.exit_status, 0) << traced.finished.err;

  // "<attribute> <access mode>", with " cloexec" when the open asked for it.
  std::vector<std::string> opens;
  const std::string folder = "\"" + files.dir().root() + "/";
  for (const std::string &call : traced.calls) {
    const std::size_t name_at = call.find(folder);
    if (name_at == std::string::npos) continue;
    const std::size_t name_begin = name_at + folder.size();
    const std::size_t name_end = call.find('"', name_begin);
    std::string open = call.substr(name_begin, name_end - name_begin);
    for (const char *mode : {"O_RDONLY", "O_WRONLY", "O_RDWR"}) {
      if (call.find(mode, name_end) != std::string::npos) open += std::string(" ") + mode;
    }
    if (call.find("O_CLOEXEC", name_end) != std::string::npos) open += " cloexec";
    opens.push_back(open);
  }
  const std::vector<std::string> expected = {"export O_WRONLY cloexec", "duty_cycle O_RDWR cloexec",
                                             "enable O_WRONLY cloexec", "enable O_RDONLY cloexec"};
  EXPECT_EQ(opens, expected);
}

// One letter for each call of interest: o for an open of the duty-cycle
// attribute that fails with error, ! for any other open of it, p for each
// pause of 5 ms and ? for any other pause.
std::string opens_and_pauses(const std::vector<std::string> &calls, const std::string &duty_path,
                             const std::string &error) {
  const std::string duty_open = "\"" + duty_path + "\", O_RDWR|O_CLOEXEC)";
  std::string pattern;
  for (const std::string &call : calls) {
    if (call.find(duty_open) != std::string::npos) {
      pattern += call.find("= -1 " + error + " ") != std::string::npos ? 'o' : '!';
    } else if (call.find("nanosleep(") != std::string::npos) {
      pattern += call.find("{tv_sec=0, tv_nsec=5000000}") != std::string::npos ? 'p' : '?';
    }
  }
  return pattern;
}

using PermissionWaitTrace = pwm_testing::RefusedDutyCycle;

// What it does while it waits: the first open, then a pause of 5 ms before
// each open again. The clock bounds the wait (one second), so under strace,
// which slows every call, there are fewer steps than the 200 of 5 ms.
TEST_F(PermissionWaitTrace, RetriesEveryFiveMillisecondsForOneSecond) {
  const pwm_testing::Traced traced = trace_probe(
      {"open-as-nobody", files.dir().root()}, "openat,nanosleep,clock_nanosleep", scratch.root());
  if (!traced.why_not.empty()) GTEST_SKIP() << traced.why_not;
  EXPECT_EQ(traced.finished.exit_status, 1);
  EXPECT_EQ(traced.finished.err, refused_message());

  const std::string pattern = opens_and_pauses(traced.calls, files.path("duty_cycle"), "EACCES");
  const std::size_t steps = pattern.size() / 2;
  EXPECT_GE(steps, 2U) << pattern;
  EXPECT_LE(steps, 201U) << pattern;
  std::string expected = "o";
  for (std::size_t step = 0; step < steps; ++step) expected += "po";
  EXPECT_EQ(pattern, expected);
}

// Where nothing is refused, as for root, the wait costs one open of the
// duty cycle, a look at each other attribute the object writes, and no pause.
TEST(WritableAtOnceTrace, OneOpenAndNoPause) {
  ChannelFiles files;
  const pwm_testing::Traced traced =
      trace_probe({"attributes", files.dir().root()},
                  "openat,faccessat,faccessat2,nanosleep,clock_nanosleep", files.dir().root());
  if (!traced.why_not.empty()) GTEST_SKIP() << traced.why_not;
  ASSERT_EQ(traced.finished.exit_status, 0) << traced.finished.err;
  EXPECT_EQ(opens_and_pauses(traced.calls, files.path("duty_cycle"), "EACCES"), "!");
  std::vector<std::string> looked_at;
  for (const std::string &call : traced.calls) {
    if (call.rfind("faccessat", 0) != 0) continue;
    for (const char *attribute : {"period", "enable", "polarity", "duty_cycle", "export"}) {
      if (call.find("/" + std::string(attribute) + "\"") != std::string::npos) {
        looked_at.emplace_back(attribute);
      }
    }
  }
  EXPECT_EQ(looked_at, (std::vector<std::string>{"period", "enable", "polarity"}));
}

// Only a refusal is waited for: a missing attribute does not appear by waiting.
TEST(MissingDutyCycleTrace, EndsTheProcessWithoutAPause) {
  ChannelFiles files;
  files.dir().remove("duty_cycle");
  const pwm_testing::Traced traced = trace_probe(
      {"attributes", files.dir().root()}, "openat,nanosleep,clock_nanosleep", files.dir().root());
  if (!traced.why_not.empty()) GTEST_SKIP() << traced.why_not;
  EXPECT_EQ(traced.finished.exit_status, 1);
  EXPECT_EQ(traced.finished.err, "LinuxDutyport:Unable to open file " + files.path("duty_cycle") +
                                     ": " + std::strerror(ENOENT) + "\n");
  EXPECT_EQ(opens_and_pauses(traced.calls, files.path("duty_cycle"), "ENOENT"), "o");
}

}  // namespace
