// SPDX-License-Identifier: MIT
// Runs a program as a CGI server would: the body on a pipe to its standard
// input, its standard output captured.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace testing_support {

struct Feed {
  // Written one after another, with pause_ms between them.
  std::vector<std::string> chunks;
  int pause_ms = 0;
  // Keep standard input open until the program has finished, as a server
  // that does not signal the end of the body would.
  bool hold_open = false;
  // Start the program with standard input closed instead of a pipe.
  bool closed_stdin = false;
  // Value of CONTENT_LENGTH, or unset when null.
  const char *content_length = nullptr;
};

struct Outcome {
  std::string out;
  int exit_status = -1;  // -1 when the program did not exit normally
  bool timed_out = false;
  // Bytes of the chunks that the pipe accepted, and how many of those the
  // program had not read when it ended: it took body_sent - body_unread.
  std::size_t body_sent = 0;
  std::size_t body_unread = 0;
};

// command: the program's absolute path and its arguments; under a cross
// build the emulator with its options comes first.
Outcome run_program(const std::vector<std::string> &command, const Feed &feed);

}  // namespace testing_support
