// SPDX-License-Identifier: MIT
// dutyport: the PWM outputs of /sys/class/pwm from the shell, through the
// Dutyport library.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "help.h"
#include "messages.h"

using dutyport_tool::Arguments;

namespace {

const char kUsage[] = "usage: dutyport list | get | set | unexport ...";

bool asks_for_help(const Arguments &arguments) {
  return std::any_of(arguments.begin(), arguments.end(), [](const std::string &argument) {
    return argument == "-h" || argument == "--help";
  });
}

int run(const std::string &command, const Arguments &arguments) {
  if (asks_for_help(arguments)) {
    std::fputs(dutyport_tool::help_of(command), stdout);
    return dutyport_tool::kDone;
  }
  if (command == "list") return dutyport_tool::list_command(arguments);
  if (command == "get") return dutyport_tool::get_command(arguments);
  if (command == "set") return dutyport_tool::set_command(arguments);
  if (command == "apply") return dutyport_tool::apply_command(arguments);
  return dutyport_tool::unexport_command(arguments);
}

}  // namespace

int main(int argc, char **argv) {
  dutyport_tool::send_library_lines_to_stderr();
  const Arguments words(argv + 1, argv + argc);
  if (words.empty()) return dutyport_tool::usage_error("no command given", kUsage);
  const std::string &first = words.front();
  if (first == "-h" || first == "--help") {
    std::fputs(dutyport_tool::help_of(""), stdout);
    return dutyport_tool::with_output_written(dutyport_tool::kDone);
  }
  if (first == "--version") {
    std::printf("dutyport %s\n", BOARDKIT_VERSION);
    return dutyport_tool::with_output_written(dutyport_tool::kDone);
  }
  if (dutyport_tool::help_of(first) == nullptr || first.empty()) {
    return dutyport_tool::usage_error("unknown command '" + first + "'", kUsage);
  }
  return dutyport_tool::with_output_written(run(first, Arguments(words.begin() + 1, words.end())));
}
