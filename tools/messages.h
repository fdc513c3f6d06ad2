// SPDX-License-Identifier: MIT
// How the command speaks: its errors and notes on standard error as
// "dutyport: ...", the library's own lines there too, its exit statuses,
// and the few words every subcommand uses.
#pragma once

#include <cstdint>
#include <string>

namespace dutyport_tool {

enum Status { kDone = 0, kFailed = 1, kUsage = 2 };

// Prints the message and gives kFailed.
int failed(const std::string &message);

// Prints the message and the command's usage line; gives kUsage.
int usage_error(const std::string &message, const std::string &usage_line);

void note(const std::string &message);

// "'WORD' is an extra argument: " and what the command takes.
std::string extra_argument(const std::string &word, const std::string &takes);

// status once standard output is flushed; where it could not be written
// (a full device, a closed pipe), kFailed and why.
int with_output_written(int status);

// What a user without the rights to a channel can do about it.
std::string permission_advice();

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

// The library's lines go to standard error, where they cannot mix with
// the command's output.
void send_library_lines_to_stderr();

// "20000000 ns".
std::string ns(uint32_t value);

// "inversed" or "normal".
const char *polarity_word(bool inversed);

}  // namespace dutyport_tool
