// SPDX-License-Identifier: MIT
// read_file at the edges of its contract: conversions that store nothing
// counted, a page read to its last byte, and a file that comes in parts.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "file_util.h"
#include "scratch_dir.h"

namespace {

using pwm_testing::ScratchDir;

TEST(ReadFileCounts, CountWithLongLengthIsNotCounted) {
  ScratchDir dir;
  dir.put("value", "12");
  unsigned number = 0;
  long consumed = 0;
  EXPECT_EQ(read_file(dir.path("value").c_str(), "%u%ln", &number, &consumed), 1);
  EXPECT_EQ(number, 12u);
  EXPECT_EQ(consumed, 2);
}

// The %% inside the brackets belongs to the set, and the set is one
// conversion.
TEST(ReadFileCounts, ScanSetHoldingPercentSignsIsOneConversion) {
  ScratchDir dir;
  dir.put("value", "a%%a%b");
  char word[16] = {};
  EXPECT_EQ(read_file(dir.path("value").c_str(), "%15[a%%]", word), 1);
  EXPECT_STREQ(word, "a%%a%");
}

TEST(ReadFilePage, AFileOfAWholePageIsReadToItsLastByte) {
  ScratchDir dir;
  dir.put("value", std::string(4092, ' ') + "1234");
  unsigned value = 0;
  EXPECT_EQ(read_file(dir.path("value").c_str(), "%u", &value), 1);
  EXPECT_EQ(value, 1234u);
}

// A pipe gives what has been written so far; the value is whole only at
// the end of the file.
TEST(ReadFilePage, AFifoWrittenInTwoPartsIsReadWhole) {
  ScratchDir dir;
  const std::string path = dir.path("fifo");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
  // A reader that stops early closes the pipe: the writer is to fail, not
  // the test's process.
  std::signal(SIGPIPE, SIG_IGN);
  std::thread writer([&] {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    if (write(fd, "12", 2) != 2) ADD_FAILURE() << "first write";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (write(fd, "34\n", 3) != 3) ADD_FAILURE() << "second write";
    close(fd);
  });
  unsigned value = 0;
  EXPECT_EQ(read_file(path.c_str(), "%u", &value), 1);
  writer.join();
  EXPECT_EQ(value, 1234u);
}

}  // namespace
