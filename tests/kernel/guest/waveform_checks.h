// SPDX-License-Identifier: MIT
#pragma once

#include "kernel_line.h"
#include "report.h"

// Dutyport_Waveform against the kernel's /dev/pwmchip0, or where the line
// has none, the object that holds nothing. Runs last: it unexports
// channels 0 and 2 and leaves channel 0 running.
void check_waveform_class(Report &report, const KernelLine &line);
