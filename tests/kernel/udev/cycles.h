// SPDX-License-Identifier: MIT
// The figures of the udev guest: exports by a member of pwm, first without
// the object (when udev's work ends), then 50 through it, each used and
// unexported, none failing.
#pragma once

#include "guest_chip.h"
#include "report.h"

void check_cycles(Report &report, const Chip &chip);
