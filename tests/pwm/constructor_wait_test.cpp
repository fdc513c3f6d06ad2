// SPDX-License-Identifier: MIT
// How long the constructor waits for the attributes of a fresh export, in
// pauses counted under strace: not at all where there is nothing to wait
// for, only until the last attribute is granted, and for the user the
// process acts as (its effective user), not the one that started it.
#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "channel_files.h"
#include "scratch_dir.h"
#include "strace_run.h"

namespace {

using pwm_testing::ChannelFiles;
using pwm_testing::ScratchDir;
using pwm_testing::Traced;

// The bound of the whole wait: 200 pauses of 5 ms.
constexpr long long kBoundNs = 1000000000LL;

struct Pauses {
  int count = 0;
  long long asked_ns = 0;
};

Pauses pauses_of(const Traced &traced) {
  const std::regex length("tv_sec=([0-9]+), tv_nsec=([0-9]+)");
  Pauses pauses;
  for (const std::string &line : traced.calls) {
    std::smatch found;
    if (!std::regex_search(line, found, length)) continue;
    ++pauses.count;
    pauses.asked_ns += std::stoll(found[1]) * 1000000000LL + std::stoll(found[2]);
  }
  return pauses;
}

class ConstructorWait : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become user nobody in a child";
    ASSERT_EQ(chmod(files.dir().root().c_str(), 0755), 0);
    for (const char *attribute : pwm_testing::kAttributes) set_mode(attribute, 0666);
  }

  void set_mode(const char *attribute, mode_t mode) const {
    if (chmod(files.path(attribute).c_str(), mode) != 0) std::perror("chmod");
  }

  // The probe as who, while the test grants the attributes named after
  // the pause given (none when grant is empty).
  Traced probe(const std::string &who, const std::vector<const char *> &grant = {},
               int after_ms = 0) const {
    std::thread granting([&] {
      if (grant.empty()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
      for (const char *attribute : grant) set_mode(attribute, 0666);
    });
    Traced traced = pwm_testing::trace_probe({who, files.dir().root()}, "nanosleep,clock_nanosleep",
                                             scratch.root());
    granting.join();
    return traced;
  }

  ChannelFiles files;
  ScratchDir scratch;  // the probe's output and strace's log
};

TEST_F(ConstructorWait, NothingRefusedNoPause) {
  const Traced traced = probe("nobody");
  if (traced.finished.exit_status == 127) GTEST_SKIP() << traced.why_not;
  EXPECT_EQ(traced.finished.exit_status, 0) << traced.finished.err;
  EXPECT_EQ(traced.finished.out, "");
  EXPECT_EQ(pauses_of(traced).count, 0);
}

// 0644 as udev leaves a file before its rule: readable, and only the write
// refused. The constructor returns once the last is granted, long before
// its bound, and every attribute is then writable: the duty cycle, which
// it opens, and the others, which it only checks, for the user the process
// acts as, also where it was started by root.
TEST_F(ConstructorWait, ReadableButNotWritableIsWaitedForUntilGranted) {
  const std::vector<std::vector<const char *>> held_back = {{"duty_cycle"},
                                                            {"period", "enable", "polarity"}};
  for (const char *who : {"nobody", "effective"}) {
    for (const std::vector<const char *> &attributes : held_back) {
      const std::string label = std::string(who) + ", " + attributes.front() + " held back";
      for (const char *attribute : attributes) set_mode(attribute, 0644);
      files.dir().put("enable", "0\n");
      const Traced traced = probe(who, attributes, 100);
      if (traced.finished.exit_status == 127) GTEST_SKIP() << traced.why_not;
      EXPECT_EQ(traced.finished.exit_status, 0) << label << ": " << traced.finished.err;
      EXPECT_EQ(traced.finished.out, "") << label;
      const Pauses pauses = pauses_of(traced);
      EXPECT_GT(pauses.count, 0) << label;
      EXPECT_LT(pauses.asked_ns, kBoundNs) << label << ": " << pauses.count << " pauses";
      EXPECT_EQ(files.dir().text("period"), "1000000") << label;
      EXPECT_EQ(files.dir().text("enable"), "1") << label;
    }
  }
}

// A missing attribute will not appear by waiting; its operation says so.
TEST_F(ConstructorWait, AMissingAttributeIsNotWaitedFor) {
  files.dir().remove("period");
  const Traced traced = probe("nobody");
  if (traced.finished.exit_status == 127) GTEST_SKIP() << traced.why_not;
  EXPECT_EQ(traced.finished.exit_status, 0) << traced.finished.err;
  EXPECT_EQ(traced.finished.out,
            "LinuxDutyport: " + files.path("period") + " Unable to set period\n");
  EXPECT_EQ(pauses_of(traced).count, 0);
}

}  // namespace
