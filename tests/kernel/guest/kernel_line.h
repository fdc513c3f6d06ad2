// SPDX-License-Identifier: MIT
// What the kernel's PWM core does where its lines differ: one row per line
// the suite boots. Checks take their expectation from the running kernel's
// row, so every check runs on every line and a result the row does not
// explain fails.
#pragma once

#include <string>

struct KernelLine {
  // "6.12" stands for the releases 6.12.*, "7" for every 7.x.
  const char *line;
  // Each says whether a channel that is not enabled takes the change; an
  // enabled one, and enabling, refuse all four on every line.
  bool stopped_takes_period_0;
  // Reached either way: a duty cycle above the period or a period below
  // the duty cycle.
  bool stopped_takes_duty_above_period;
  bool stopped_takes_duty_while_period_0;
  bool stopped_takes_polarity_while_period_0;
};

// The row for a release as uname gives it ("6.12.121+deb12-arm64"); the
// longest line that the release starts with wins. Null when none does.
const KernelLine *kernel_line_of(const std::string &release);

// The running kernel's release, or a text starting with "unknown".
std::string running_kernel_release();
