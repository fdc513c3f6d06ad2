// SPDX-License-Identifier: MIT
#include "channel_files.h"

#include <algorithm>

namespace pwm_testing {

ChannelFiles::ChannelFiles() {
  for (const char *attribute : kAttributes) dir_.put(attribute, "");
}

std::array<char *, 5> ChannelFiles::owned_paths(
    std::initializer_list<std::string> left_null) const {
  std::array<char *, 5> paths{};
  for (std::size_t i = 0; i < kAttributes.size(); ++i) {
    const bool is_null =
        std::find(left_null.begin(), left_null.end(), kAttributes[i]) != left_null.end();
    paths[i] = is_null ? nullptr : owned_text(path(kAttributes[i]));
  }
  return paths;
}

std::unique_ptr<Dutyport_Base> ChannelFiles::open(
    uint8_t channel, std::initializer_list<std::string> left_null) const {
  const std::array<char *, 5> paths = owned_paths(left_null);
  return std::make_unique<Dutyport_Base>(paths[0], paths[1], paths[2], paths[3], paths[4], channel);
}

}  // namespace pwm_testing
