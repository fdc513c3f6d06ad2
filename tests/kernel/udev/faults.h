// SPDX-License-Identifier: MIT
// The chip gone under a live object, as root and as a member of pwm.
#pragma once

#include "report.h"

void check_faults(Report &report);
