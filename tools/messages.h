// SPDX-License-Identifier: MIT
// How the command speaks: its errors and notes on standard error as
// "dutyport: ...", and its exit statuses.
#pragma once

#include <string>

namespace dutyport_tool {

enum Status { kDone = 0, kFailed = 1, kUsage = 2 };

// Prints the message and gives kFailed.
int failed(const std::string &message);

// Prints the message and the command's usage line; gives kUsage.
int usage_error(const std::string &message, const std::string &usage_line);

void note(const std::string &message);

// What a user without the rights to a channel can do about it.
std::string permission_advice();

// While one lives, the library's own lines (it prints them on standard
// output) go to standard error, where they cannot mix with the command's
// output.
class LibraryLinesOnStderr {
 public:
  LibraryLinesOnStderr();
  ~LibraryLinesOnStderr();
  LibraryLinesOnStderr(const LibraryLinesOnStderr &) = delete;
  LibraryLinesOnStderr &operator=(const LibraryLinesOnStderr &) = delete;

 private:
  int saved_stdout_ = -1;
};

}  // namespace dutyport_tool
