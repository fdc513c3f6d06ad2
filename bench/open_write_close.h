// SPDX-License-Identifier: MIT
// The usual way of sysfs code to update a duty cycle, for comparison.
#pragma once

#include <stdint.h>

// Both ways are measured on the same file in this tmpfs.
constexpr const char *kTmpfsFolder = "/dev/shm";

// Opens the attribute, writes the value's digits and closes it again: three
// system calls per update. False when any of them fails.
bool write_duty_by_path(const char *duty_path, uint32_t duty_ns);
