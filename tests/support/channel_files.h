// SPDX-License-Identifier: MIT
// The five attribute files of one channel in a scratch folder, standing in
// for the kernel's sysfs files.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "Dutyport.h"
#include "scratch_dir.h"

namespace pwm_testing {

// In the order the constructor takes the paths.
constexpr std::array<const char *, 5> kAttributes = {"export", "polarity", "enable", "duty_cycle",
                                                     "period"};

class ChannelFiles {
 public:
  ChannelFiles();

  const ScratchDir &dir() const { return dir_; }
  std::string path(const std::string &attribute) const { return dir_.path(attribute); }

  // A channel on these files; the attributes named in left_null get a null
  // path instead.
  std::unique_ptr<Dutyport_Base> open(uint8_t channel = 1,
                                      std::initializer_list<std::string> left_null = {}) const;
  // The five paths as heap texts, null where left_null names the attribute.
  std::array<char *, 5> owned_paths(std::initializer_list<std::string> left_null) const;

 private:
  ScratchDir dir_;
};

}  // namespace pwm_testing
