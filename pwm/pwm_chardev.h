// SPDX-License-Identifier: MIT
// The PWM chip's character device as the kernel's public header describes
// it. Declared here because the C libraries' kernel headers of the build
// machines (Debian 12's among them) are older than the device.
#pragma once

#include <stdint.h>

#include <linux/ioctl.h>

namespace dutyport_internal {

// The folder that holds pwmchip<N>; one constant, so that a stand-in tree
// needs one mount.
constexpr char kPwmDevPath[] = "/dev";

// One channel's waveform, every length in nanoseconds; a period of 0 is off.
struct pwmchip_waveform {
  uint32_t hwpwm;
  uint32_t pad;  // must be 0
  uint64_t period_length_ns;
  uint64_t duty_length_ns;
  uint64_t duty_offset_ns;
};
static_assert(sizeof(pwmchip_waveform) == 32, "the kernel's layout, on every architecture");

constexpr unsigned kPwmIoctlType = 0x75;
constexpr unsigned long kPwmIoctlRequest = _IO(kPwmIoctlType, 1);
constexpr unsigned long kPwmIoctlFree = _IO(kPwmIoctlType, 2);
constexpr unsigned long kPwmIoctlRoundWaveform = _IOWR(kPwmIoctlType, 3, pwmchip_waveform);
constexpr unsigned long kPwmIoctlGetWaveform = _IOWR(kPwmIoctlType, 4, pwmchip_waveform);
constexpr unsigned long kPwmIoctlSetRoundedWaveform = _IOW(kPwmIoctlType, 5, pwmchip_waveform);
constexpr unsigned long kPwmIoctlSetExactWaveform = _IOW(kPwmIoctlType, 6, pwmchip_waveform);

}  // namespace dutyport_internal
