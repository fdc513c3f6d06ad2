// The file utilities the channel classes stand on.
#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "c_caller.h"
#include "file_util.h"
#include "scratch_dir.h"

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
}

TEST_F(FileUtil, WriteNeverCreatesAMissingFile) {
  errno = 0;
  EXPECT_EQ(write_file(dir.path("missing").c_str(), "%u", 1u), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(dir.exists("missing"));
}

TEST_F(FileUtil, WriteFailuresKeepTheKernelsError) {
  dir.make_folder("folder");
  errno = 0;
  EXPECT_EQ(write_file(dir.path("folder").c_str(), "%u", 1u), -1);
  EXPECT_EQ(errno, EISDIR);
  errno = 0;
  EXPECT_EQ(write_file("/dev/full", "%u", 1u), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(write_file(nullptr, "%u", 1u), -1);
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
  EXPECT_EQ(read_file(dir.path("value").c_str(), c.format, &first, &second), c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FileUtilReads,
    ::testing::Values(ReadCase{"Number", "42\n", "%u", 1}, ReadCase{"NotANumber", "on\n", "%u", -1},
                      ReadCase{"Empty", "", "%u", -1}, ReadCase{"BlankOnly", " \n", "%u", -1},
                      ReadCase{"TwoOfTwo", "1 2\n", "%u %u", 2},
                      ReadCase{"OneOfTwo", "1\n", "%u %u", -1},
                      ReadCase{"PercentSignIsNoConversion", "%5", "%%%u", 1},
                      ReadCase{"SuppressedIsNotCounted", "1 2", "%*u %u", 1},
                      ReadCase{"SuppressedWithWidth", "12 3", "%*1u%u", 1},
                      ReadCase{"CountIsNotCounted", "12", "%u%n", 1},
                      ReadCase{"ScanSetWithPercentSign", "a%b 7", "%*[]a%b] %u", 1}),
    [](const auto &info) { return std::string(info.param.name); });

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
  errno = 0;
  EXPECT_EQ(read_file(dir.path("folder").c_str(), "%u", &value), -1);
  EXPECT_EQ(errno, EISDIR);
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
