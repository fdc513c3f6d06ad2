// SPDX-License-Identifier: MIT
// unexport: gives a channel back to the kernel.
#include <cerrno>
#include <cstring>

#include "Dutyport_Class.h"
#include "commands.h"
#include "messages.h"
#include "target.h"

namespace dutyport_tool {

namespace {

const char kUnexportUsage[] = "usage: dutyport unexport CHIP CHANNEL";

}  // namespace

int unexport_command(const Arguments &arguments) {
  if (arguments.size() > 2) {
    return usage_error(extra_argument(arguments[2], "unexport takes CHIP and CHANNEL"),
                       kUnexportUsage);
  }
  if (arguments.size() != 2) return usage_error("unexport takes CHIP and CHANNEL", kUnexportUsage);
  Target target;
  const int status = resolve_target(arguments[0], arguments[1], kUnexportUsage, target);
  if (status != kDone) return status;
  const Dutyport_Error error = dutyport::unexport_channel(target.chip, target.channel);
  if (!error) return kDone;
  if (error.number == EACCES || error.number == EPERM) {
    return failed("no permission to write " + error.path + ": " + permission_advice());
  }
  return failed("the kernel refused to unexport " + channel_name(target) + ": " +
                std::strerror(error.number));
}

}  // namespace dutyport_tool
