// SPDX-License-Identifier: MIT
// The constructor when the export is refused, through a write_file and a
// panic of this program's own (a host may define both): EBUSY from another
// program's export under way, whose folder comes a moment later; EBUSY from
// a holder that keeps the channel; EACCES for a user outside the group. The
// panic's text stays as it is; the reason says what happened.
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Dutyport.h"
#include "channel_files.h"
#include "file_util.h"
#include "processes.h"

namespace {

int export_error = 0;  // what a write to export gives; 0: it is written

bool ends_with(const std::string &text, const std::string &end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

extern "C" int write_file(const char *path, const char *format, ...) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  if (export_error != 0 && ends_with(path, "/export")) {
    errno = export_error;
    return -1;
  }
  char text[256];
  va_list values;
  va_start(values, format);
  const int length = std::vsnprintf(text, sizeof text, format, values);
  va_end(values);
  const int fd = open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return -1;
  const ssize_t written = write(fd, text, static_cast<std::size_t>(length));
  close(fd);
  return written == length ? length : -1;
}

// The described text, then the reason a host's panic can read.
extern "C" void panic(const char *format, ...) {
  va_list values;
  va_start(values, format);
  std::vfprintf(stderr, format, values);
  va_end(values);
  const Dutyport_Error reason = Dutyport_Base::last_error();
  std::fprintf(stderr, "\nreason: %s: %s\n", strerrorname_np(reason.number), reason.text.c_str());
  std::exit(1);
}

namespace {

class ExportRefused : public ::testing::Test {
 protected:
  void SetUp() override { files.dir().remove("duty_cycle"); }
  void TearDown() override { export_error = 0; }

  std::string duty_missing() const {
    return "LinuxDutyport:Unable to open file " + files.path("duty_cycle") +
           ": No such file or directory";
  }

  pwm_testing::ChannelFiles files;
};

TEST_F(ExportRefused, ByAnotherExportUnderWayWaitsForTheChannel) {
  export_error = EBUSY;
  std::thread other_export([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    files.dir().put("duty_cycle", "");
  });
  const std::unique_ptr<Dutyport_Base> channel = files.open();
  other_export.join();
  EXPECT_FALSE(Dutyport_Base::last_error());
  EXPECT_TRUE(channel->set_duty_cycle(1000));
  EXPECT_EQ(files.dir().text("duty_cycle"), "1000");
}

// The kernel makes a new channel's files one after another: after the
// folder and the duty cycle, the others may still be coming.
TEST_F(ExportRefused, ByAnotherExportUnderWayWaitsForEveryAttribute) {
  export_error = EBUSY;
  files.dir().put("duty_cycle", "");
  files.dir().remove("polarity");
  std::thread other_export([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    files.dir().put("polarity", "normal\n");
  });
  const std::unique_ptr<Dutyport_Base> channel = files.open();
  const bool there_once_constructed = files.dir().exists("polarity");
  other_export.join();
  EXPECT_TRUE(there_once_constructed);
  EXPECT_EQ(pwm_testing::printed_by([&] { channel->set_polarity(Dutyport_Base::INVERSE); }), "");
  EXPECT_EQ(files.dir().text("polarity"), "inversed");
}

TEST_F(ExportRefused, ByAHolderThatKeepsItSaysItIsHeldElsewhere) {
  export_error = EBUSY;
  EXPECT_EXIT((void)files.open(), ::testing::ExitedWithCode(1),
              ::testing::StartsWith(duty_missing() + "\nreason: EBUSY: " + files.path("export") +
                                    " Channel held elsewhere"));
}

TEST_F(ExportRefused, ForAUserOutsideTheGroupGivesThatReason) {
  export_error = EACCES;
  EXPECT_EXIT((void)files.open(), ::testing::ExitedWithCode(1),
              ::testing::StrEq(duty_missing() + "\nreason: EACCES: " + files.path("export") +
                               " Unable to export channel 1: Permission denied\n"));
}

TEST_F(ExportRefused, WithTheChannelThereStillGoesOn) {
  export_error = EBUSY;
  files.dir().put("duty_cycle", "");
  const std::unique_ptr<Dutyport_Base> channel = files.open();
  EXPECT_FALSE(Dutyport_Base::last_error());
}

}  // namespace
