// SPDX-License-Identifier: MIT
// What the rule hands to the group pwm beyond a channel exported while
// udevd runs: the chip's character device, and channels exported before
// the rule first applied.
#pragma once

#include "guest_chip.h"
#include "report.h"

// Lines with /dev/pwmchipN (6.13 on): the node is the group's, a member
// drives the channel through it and a user outside the group is refused.
// Elsewhere it checks that there is no node. Channel 0, unexported.
void check_char_device_node(Report &report, const Chip &chip);

// Channel 1, exported by init before udevd started: the replayed add event
// handed its attributes over and a member drives it. Leaves it unexported.
void check_exported_before_udev(Report &report, const Chip &chip);
