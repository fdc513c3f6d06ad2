// SPDX-License-Identifier: MIT
// set and unexport: they write, and print nothing on standard output, so
// the library's lines go to standard error with the command's own.
#include "channel_access.h"
#include "chardev_setter.h"
#include "commands.h"
#include "messages.h"
#include "set_request.h"
#include "sysfs_setter.h"
#include "target.h"

namespace dutyport_tool {

namespace {

const char kUnexportUsage[] = "usage: dutyport unexport CHIP CHANNEL";

}  // namespace

int set_command(const Arguments &arguments) {
  std::vector<std::string> positional;
  SetRequest request;
  const int status = parse_set_arguments(arguments, positional, request);
  if (status != kDone) return status;
  return set_channel(positional[0], positional[1], request);
}

int set_channel(const std::string &chip_text, const std::string &channel_text,
                const SetRequest &request) {
  Target target;
  const int status = resolve_target(chip_text, channel_text, kSetUsage, target);
  if (status != kDone) return status;
  if (goes_through_char_device(target)) return set_through_char_device(target, request);
  return set_through_sysfs(target, request);
}

int unexport_command(const Arguments &arguments) {
  if (arguments.size() != 2) return usage_error("unexport takes CHIP and CHANNEL", kUnexportUsage);
  Target target;
  const int status = resolve_target(arguments[0], arguments[1], kUnexportUsage, target);
  if (status != kDone) return status;
  return give_back(target);
}

}  // namespace dutyport_tool
