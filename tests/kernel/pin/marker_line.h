// SPDX-License-Identifier: MIT
// One output line of a GPIO chip, driven through the GPIO character device,
// that tells an observer outside the guest where each phase of the test
// begins and ends.
#pragma once

#include <string>

class MarkerLine {
 public:
  // Requests the line as an output at level 0. On failure the object is not
  // usable and error() says why.
  MarkerLine(const std::string &chip_path, unsigned line);
  ~MarkerLine();

  MarkerLine(const MarkerLine &) = delete;
  MarkerLine &operator=(const MarkerLine &) = delete;

  bool usable() const { return line_fd_ >= 0; }
  const std::string &error() const { return error_; }
  const std::string &chip_label() const { return chip_label_; }

  // False, with error() set, when the kernel did not take the level.
  bool set(bool high);

 private:
  int line_fd_ = -1;
  std::string chip_label_;
  std::string error_;
};
