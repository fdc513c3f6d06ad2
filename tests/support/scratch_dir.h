// SPDX-License-Identifier: MIT
// A private folder for one test, removed with everything in it afterwards.
#pragma once

#include <string>

namespace pwm_testing {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;

  const std::string &root() const { return root_; }
  std::string path(const std::string &name) const { return root_ + "/" + name; }

  // Creates or replaces the file with exactly this text.
  void put(const std::string &name, const std::string &text) const;
  // The whole text of the file; empty when it cannot be read.
  std::string text(const std::string &name) const;
  void make_folder(const std::string &name) const;
  bool exists(const std::string &name) const;
  void remove(const std::string &name) const;

 private:
  std::string root_;
};

// A heap copy of the text, released with free by whoever takes it.
char *owned_text(const std::string &text);

}  // namespace pwm_testing
