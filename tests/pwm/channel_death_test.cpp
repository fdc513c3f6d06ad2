// SPDX-License-Identifier: MIT
// The constructor's two ways of ending the host process.
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "Dutyport.h"
#include "channel_files.h"

using pwm_testing::ChannelFiles;
using ::testing::Eq;
using ::testing::ExitedWithCode;

namespace {

class ChannelDeathTest : public ::testing::TestWithParam<const char *> {
 protected:
  ChannelFiles files;
};

std::string null_path_message(const std::array<char *, 5> &paths) {
  char message[256];
  std::snprintf(message, sizeof message,
                "Dutyport: export=%p enable=%p period=%p duty=%p required path is NULL\n",
                static_cast<void *>(paths[0]), static_cast<void *>(paths[2]),
                static_cast<void *>(paths[4]), static_cast<void *>(paths[3]));
  return message;
}

void free_all(const std::array<char *, 5> &paths) {
  for (char *path : paths) std::free(path);
}

TEST_P(ChannelDeathTest, NullRequiredPathEndsTheProcessListingAllFour) {
  // Made before the child is forked, so the child passes these very
  // pointers and the message can be known here.
  const std::array<char *, 5> paths = files.owned_paths({GetParam()});
  EXPECT_EXIT(Dutyport_Base(paths[0], paths[1], paths[2], paths[3], paths[4], 1), ExitedWithCode(1),
              Eq(null_path_message(paths)));
  EXPECT_EQ(files.dir().text("export"), "") << "the check comes before the export";
  free_all(paths);
}

INSTANTIATE_TEST_SUITE_P(RequiredPaths, ChannelDeathTest,
                         ::testing::Values("export", "enable", "duty_cycle", "period"));

TEST(ChannelDeathTest, AllRequiredPathsNullAreListedAsNil) {
  EXPECT_EXIT(Dutyport_Base(nullptr, nullptr, nullptr, nullptr, nullptr, 1), ExitedWithCode(1),
              Eq("Dutyport: export=(nil) enable=(nil) period=(nil) duty=(nil) required path is "
                 "NULL\n"));
}

struct OpenFailure {
  const char *name;
  bool as_directory;
  int error;
};

void PrintTo(const OpenFailure &c, std::ostream *os) { *os << c.name; }

class DutyOpenDeathTest : public ::testing::TestWithParam<OpenFailure> {
 protected:
  ChannelFiles files;
};

TEST_P(DutyOpenDeathTest, EndsTheProcessAfterTheExport) {
  const OpenFailure &c = GetParam();
  files.dir().remove("duty_cycle");
  if (c.as_directory) files.dir().make_folder("duty_cycle");
  const std::string message = "LinuxDutyport:Unable to open file " + files.path("duty_cycle") +
                              ": " + std::strerror(c.error) + "\n";
  EXPECT_EXIT(files.open(7), ExitedWithCode(1), Eq(message));
  EXPECT_EQ(files.dir().text("export"), "7");
}

INSTANTIATE_TEST_SUITE_P(Faults, DutyOpenDeathTest,
                         ::testing::Values(OpenFailure{"Missing", false, ENOENT},
                                           OpenFailure{"Directory", true, EISDIR}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
