// SPDX-License-Identifier: MIT
// The order in which files of one folder are changed, as the kernel's
// inotify reports it: changes through a kept descriptor and through a path
// both show, and the order shows no matter how fast they follow each other.
#pragma once

#include <string>
#include <vector>

namespace pwm_testing {

class WriteOrder {
 public:
  // Watches the files directly in folder from now on.
  explicit WriteOrder(const std::string &folder);
  ~WriteOrder();
  WriteOrder(const WriteOrder &) = delete;
  WriteOrder &operator=(const WriteOrder &) = delete;

  // The names of the files changed since the watch began or the last call,
  // in order; changes one after another to one file count once.
  std::vector<std::string> changed();

 private:
  int fd_;
};

}  // namespace pwm_testing
