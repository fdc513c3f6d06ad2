// SPDX-License-Identifier: MIT
// The file utilities the channel classes stand on.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <utility>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "c_caller.h"
#include "file_util.h"
#include "processes.h"
#include "scratch_dir.h"

using pwm_testing::Finished;
using pwm_testing::kNobody;
using pwm_testing::open_descriptors;
using pwm_testing::run_forked;
using pwm_testing::ScratchDir;
using ::testing::Eq;
using ::testing::ExitedWithCode;

namespace {

class FileUtil : public ::testing::Test {
 protected:
  ScratchDir dir;
};

TEST_F(FileUtil, WriteReplacesTheWholeText) {
  dir.put("value", "123456789\n");
  EXPECT_EQ(write_file(dir.path("value").c_str(), "%s=%u", "duty", 42u), 7);
  EXPECT_EQ(dir.text("value"), "duty=42");
  EXPECT_EQ(write_file(dir.path("value").c_str(), "%s", ""), 0);
  EXPECT_EQ(dir.text("value"), "");
}

TEST_F(FileUtil, WriteNeverCreatesAMissingFile) {
  errno = 0;
  EXPECT_EQ(write_file(dir.path("missing").c_str(), "%u", 1u), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(dir.exists("missing"));
}

TEST_F(FileUtil, WriteFailuresKeepTheKernelsError) {
  const std::set<int> before = open_descriptors();
  dir.make_folder("folder");
  errno = 0;
  EXPECT_EQ(write_file(dir.path("folder").c_str(), "%u", 1u), -1);
  EXPECT_EQ(errno, EISDIR);
  errno = 0;
  EXPECT_EQ(write_file("/dev/full", "%u", 1u), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(write_file(nullptr, "%u", 1u), -1);
  EXPECT_EQ(open_descriptors(), before);
}

TEST_F(FileUtil, ShortWriteIsAnIoErrorAndClosesTheFile) {
  dir.put("value", "");
  const std::string path = dir.path("value");
  const Finished finished = run_forked(
      [&] {
        // Past the limit a write would raise SIGXFSZ; ignored, it fails with EFBIG instead.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
        const rlimit original = limit;
        limit.rlim_cur = 2;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
        const std::set<int> before = open_descriptors();
        errno = 0;
        const int result = write_file(path.c_str(), "%u", 12345u);
        const int error = errno;
        std::set<int> left_open = open_descriptors();
        if (setrlimit(RLIMIT_FSIZE, &original) != 0) return 2;
        for (int fd : before) left_open.erase(fd);
        std::printf("%d %s, %zu left open\n", result, std::strerror(error), left_open.size());
        return 0;
      },
      [] {}, dir.root());
  EXPECT_EQ(finished.exit_status, 0) << finished.err;
  EXPECT_EQ(finished.out, "-1 " + std::string(std::strerror(EIO)) + ", 0 left open\n");
  EXPECT_EQ(dir.text("value"), "12") << "the limit did not cut the write";
}

// The kernel's export attribute is write-only, and root is never refused a
// file, so the files are handed to nobody and used by a child that becomes
// nobody.
TEST_F(FileUtil, EachCallNeedsOnlyThePermissionItUses) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become user nobody in a child";
  dir.put("write_only", "");
  dir.put("read_only", "7\n");
  ASSERT_EQ(chmod(dir.root().c_str(), 0755), 0);
  for (const auto &[name, mode] : {std::pair{"write_only", 0200}, std::pair{"read_only", 0400}}) {
    ASSERT_EQ(chown(dir.path(name).c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(dir.path(name).c_str(), static_cast<mode_t>(mode)), 0);
  }
  const std::string write_only = dir.path("write_only");
  const std::string read_only = dir.path("read_only");
  const Finished finished = run_forked(
      [&] {
        if (!pwm_testing::drop_to_nobody()) return 2;
        const auto outcome = [](int result) {
          return result < 0 ? std::string(std::strerror(errno)) : std::to_string(result);
        };
        unsigned value = 0;
        const std::string written = outcome(write_file(write_only.c_str(), "%u", 3u));
        const std::string read = outcome(read_file(read_only.c_str(), "%u", &value));
        std::printf("write %s, read %s of %u\n", written.c_str(), read.c_str(), value);
        return 0;
      },
      [] {}, dir.root());
  EXPECT_EQ(finished.exit_status, 0) << finished.err;
  EXPECT_EQ(finished.out, "write 1, read 1 of 7\n");
  EXPECT_EQ(dir.text("write_only"), "3");
}

TEST_F(FileUtil, NullPathOrFormatIsInvalid) {
  dir.put("value", "7\n");
  const std::string path = dir.path("value");
  // A variable, not a constant, so that the compiler lets it through as a format.
  const char *no_format = nullptr;
  unsigned value = 0;
  const auto expect_invalid = [](int result, const char *call) {
    EXPECT_EQ(result, -1) << call;
    EXPECT_EQ(errno, EINVAL) << call;
    errno = 0;
  };
  errno = 0;
  expect_invalid(write_file(nullptr, "%u", 1u), "write_file without path");
  expect_invalid(write_file(path.c_str(), no_format, 1u), "write_file without format");
  expect_invalid(read_file(nullptr, "%u", &value), "read_file without path");
  expect_invalid(read_file(path.c_str(), no_format, &value), "read_file without format");
  EXPECT_EQ(dir.text("value"), "7\n");
}

struct ReadCase {
  const char *name;
  const char *held;
  const char *format;
  int result;  // -1 for a failure
};

void PrintTo(const ReadCase &c, std::ostream *os) { *os << c.name; }

class FileUtilReads : public FileUtil, public ::testing::WithParamInterface<ReadCase> {};

// Every format here fills at most two unsigned values.
TEST_P(FileUtilReads, SucceedOnlyWhenEveryConversionIsFilled) {
  const ReadCase &c = GetParam();
  dir.put("value", c.held);
  unsigned first = 0;
  unsigned second = 0;
  errno = 0;
  EXPECT_EQ(read_file(dir.path("value").c_str(), c.format, &first, &second), c.result);
  if (c.result < 0) {
    EXPECT_EQ(errno, EINVAL);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FileUtilReads,
    ::testing::Values(ReadCase{"Number", "42\n", "%u", 1}, ReadCase{"NotANumber", "on\n", "%u", -1},
                      ReadCase{"Empty", "", "%u", -1}, ReadCase{"BlankOnly", " \n", "%u", -1},
                      ReadCase{"TwoOfTwo", "1 2\n", "%u %u", 2},
                      ReadCase{"OneOfTwo", "1\n", "%u %u", -1},
                      ReadCase{"PercentSignIsNoConversion", "%5", "%%%u", 1},
                      ReadCase{"PercentSignBeforeText", "50% of 100", "%u%% of %u", 2},
                      ReadCase{"SuppressedIsNotCounted", "1 2", "%*u %u", 1},
                      ReadCase{"SuppressedWithWidth", "12 3", "%*1u%u", 1},
                      ReadCase{"OnlySuppressedOnEmpty", "", "%*u", 0},
                      ReadCase{"CountIsNotCounted", "12", "%u%n", 1},
                      ReadCase{"ScanSetWithPercentSign", "a%b 7", "%*[]a%b] %u", 1},
                      ReadCase{"NegatedScanSetWithBracket", "ab]7", "%*[^]%]]%u", 1},
                      // The lone sign at the end must not be taken for the start of a
                      // conversion that runs past the format.
                      ReadCase{"LonePercentSignAtTheEnd", "7", "%u%", 1}),
    [](const auto &info) { return std::string(info.param.name); });

// Apart from the table: %hhn stores into a signed char, not an unsigned.
TEST_F(FileUtil, CountWithLengthIsNotCounted) {
  dir.put("value", "12");
  unsigned number = 0;
  signed char consumed = 0;
  EXPECT_EQ(read_file(dir.path("value").c_str(), "%u%hhn", &number, &consumed), 1);
  EXPECT_EQ(number, 12u);
  EXPECT_EQ(consumed, 2);
}

TEST_F(FileUtil, ReadFillsTheDestinations) {
  dir.put("value", "inversed 20000000\n");
  char word[16] = {};
  unsigned period = 0;
  EXPECT_EQ(read_file(dir.path("value").c_str(), "%15s %u", word, &period), 2);
  EXPECT_STREQ(word, "inversed");
  EXPECT_EQ(period, 20000000u);
}

TEST_F(FileUtil, ReadTakesAPageAtMost) {
  // A value past the first page is not seen.
  dir.put("value", std::string(4096, ' ') + "7\n");
  unsigned value = 0;
  EXPECT_EQ(read_file(dir.path("value").c_str(), "%u", &value), -1);

  dir.put("value", std::string(4095, ' ') + "7\n");
  EXPECT_EQ(read_file(dir.path("value").c_str(), "%u", &value), 1);
  EXPECT_EQ(value, 7u);
}

TEST_F(FileUtil, ReadFailuresKeepTheKernelsError) {
  unsigned value = 0;
  errno = 0;
  EXPECT_EQ(read_file(dir.path("missing").c_str(), "%u", &value), -1);
  EXPECT_EQ(errno, ENOENT);
  dir.make_folder("folder");
  // A folder opens for reading; the read is what fails.
  const std::set<int> before = open_descriptors();
  errno = 0;
  EXPECT_EQ(read_file(dir.path("folder").c_str(), "%u", &value), -1);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(open_descriptors(), before);
  EXPECT_EQ(read_file(nullptr, "%u", &value), -1);
}

TEST_F(FileUtil, CallableFromC) {
  dir.put("value", "");
  EXPECT_EQ(c_caller_write(dir.path("value").c_str(), 20000000u), 8);
  unsigned value = 0;
  EXPECT_EQ(c_caller_read(dir.path("value").c_str(), &value), 1);
  EXPECT_EQ(value, 20000000u);
  EXPECT_EQ(c_caller_period_of(50), 20000000u);
  EXPECT_EQ(c_caller_freq_of(333333333), 3u);
}

TEST(FileUtilDeathTest, PanicEndsTheProcessWithOneLineOnStandardError) {
  EXPECT_EXIT(panic("chip %u: %s", 3u, "gone"), ExitedWithCode(1), Eq("chip 3: gone\n"));
  EXPECT_EXIT(panic("already ended\n"), ExitedWithCode(1), Eq("already ended\n"));
  EXPECT_EXIT(panic("%s", ""), ExitedWithCode(1), Eq("\n"));
}

}  // namespace
