// SPDX-License-Identifier: MIT
// The subcommands, each given the arguments after its name and giving
// the exit status.
#pragma once

#include <string>
#include <vector>

namespace dutyport_tool {

using Arguments = std::vector<std::string>;

int list_command(const Arguments &arguments);
int get_command(const Arguments &arguments);
int set_command(const Arguments &arguments);
int unexport_command(const Arguments &arguments);
int apply_command(const Arguments &arguments);

}  // namespace dutyport_tool
