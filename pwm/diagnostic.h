// SPDX-License-Identifier: MIT
// The module's one way of saying that an operation failed and what it gave
// instead: a line on standard output that starts "LinuxDutyport: ". Host
// programs and their tests match these lines byte for byte.
#pragma once

namespace dutyport_internal {

// say(FORMAT, ...): "LinuxDutyport: ", then FORMAT filled in as printf does,
// then a newline.
void say(const char *format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace dutyport_internal
