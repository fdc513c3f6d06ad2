// Where udev hands a freshly exported channel to a group, the duty-cycle
// attribute is refused (EACCES) for a moment after the export. Root is never
// refused a plain file, so the channel is opened by a process that has become
// user nobody, on a file that only root may open at first.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "channel_files.h"
#include "processes.h"
#include "strace_run.h"

using pwm_testing::ChannelFiles;
using pwm_testing::Finished;
using pwm_testing::run_forked;
using pwm_testing::trace_probe;

namespace {

class PermissionWait : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become user nobody in a child";
    // Nobody may pass through the folder and use every attribute but the
    // duty cycle.
    ASSERT_EQ(chmod(files.dir().root().c_str(), 0755), 0);
    for (const char *attribute : pwm_testing::kAttributes) {
      ASSERT_EQ(chmod(files.path(attribute).c_str(), 0666), 0);
    }
    ASSERT_EQ(chmod(files.path("duty_cycle").c_str(), 0600), 0);
  }

  // Opens the channel as nobody in a child; the parent meanwhile runs
  // while_opening, once the child is about to construct.
  Finished open_as_nobody(const std::function<void()> &while_opening) {
    int ready[2];
    if (pipe(ready) != 0) throw std::runtime_error("pipe failed");
    Finished finished = run_forked(
        [&] {
          close(ready[0]);
          if (!pwm_testing::drop_to_nobody()) return 2;
          if (write(ready[1], "!", 1) != 1) return 3;
          close(ready[1]);
          files.open();
          return 0;
        },
        [&] {
          close(ready[1]);
          char signal = 0;
          if (read(ready[0], &signal, 1) == 1) while_opening();
          close(ready[0]);
        },
        scratch.root());
    return finished;
  }

  std::string refused_message() const {
    return "LinuxDutyport:Unable to open file " + files.path("duty_cycle") + ": " +
           std::strerror(EACCES) + "\n";
  }

  ChannelFiles files;
  pwm_testing::ScratchDir scratch;
};

TEST_F(PermissionWait, AttributeGrantedSoonAfterTheExportIsOpened) {
  const Finished finished = open_as_nobody([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    chmod(files.path("duty_cycle").c_str(), 0666);
  });
  EXPECT_EQ(finished.exit_status, 0) << finished.err;
  EXPECT_EQ(finished.err, "");
  EXPECT_EQ(files.dir().text("export"), "1");
}

TEST_F(PermissionWait, AttributeNeverGrantedStillEndsTheProcess) {
  const Finished finished = open_as_nobody([] {});
  EXPECT_EQ(finished.exit_status, 1);
  EXPECT_EQ(finished.err, refused_message());
}

// How long it waits is shown by what it does, not by a clock: the first
// open and ten more, a pause of 100 ms before each of those.
TEST_F(PermissionWait, RetriesEveryTenthOfASecondForOneSecond) {
  const pwm_testing::Traced traced =
      trace_probe({"open-as-nobody", files.dir().root()}, "openat,nanosleep,clock_nanosleep",
                  scratch.root());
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
