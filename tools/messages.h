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
// While one lives, failed(), usage_error() and note() print nothing: the
// message of the last failure is kept for the caller, who names where the
// request came from (dutyport apply's FILE:LINE); notes are dropped.
class ReasonKept {
 public:
  ReasonKept();
  ~ReasonKept();
  ReasonKept(const ReasonKept &) = delete;
  ReasonKept &operator=(const ReasonKept &) = delete;

  const std::string &reason() const { return reason_; }
  void keep(const std::string &message) { reason_ = message; }

 private:
  std::string reason_;
  ReasonKept *outer_;
};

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
