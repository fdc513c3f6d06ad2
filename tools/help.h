// SPDX-License-Identifier: MIT
// The texts of --help, for the command and for each subcommand.
#pragma once

#include <string>

namespace dutyport_tool {

// The help of a subcommand ("" for the command itself); null for none.
const char *help_of(const std::string &command);

}  // namespace dutyport_tool
