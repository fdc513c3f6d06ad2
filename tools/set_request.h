// SPDX-License-Identifier: MIT
// What `dutyport set` was asked to change, as read from its options; every
// field left empty keeps the channel's present value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dutyport_tool {

struct SetRequest {
  std::optional<uint32_t> period_ns;
  std::string period_note;  // how a frequency became the period, when it did not divide 10^9
  std::optional<uint32_t> duty_ns;
  std::string duty_percent;  // "7.5%": a part of the period being set, else of the present one
  std::optional<bool> inversed;
  // Both together stop the output, change it and start it again.
  bool disable = false;
  bool enable = false;

  bool changes_values() const {
    return period_ns.has_value() || duty_ns.has_value() || !duty_percent.empty();
  }
};

// Reads set's options and the two positional arguments, in any order.
// Gives kDone, or kUsage after printing why.
int parse_set_arguments(const std::vector<std::string> &arguments,
                        std::vector<std::string> &positional, SetRequest &request);

// The rest of `dutyport set` once its options are read: the channel found,
// then set through sysfs or the character device. Gives the exit status.
int set_channel(const std::string &chip_text, const std::string &channel_text,
                const SetRequest &request);

extern const char kSetUsage[];

}  // namespace dutyport_tool
