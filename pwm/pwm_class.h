// SPDX-License-Identifier: MIT
// Where the kernel's PWM class sits in sysfs. Every path the module reads or
// builds starts here, so a stand-in tree needs one mount and nothing else.
#pragma once

namespace dutyport_internal {

constexpr char kPwmClassPath[] = "/sys/class/pwm";

}  // namespace dutyport_internal
