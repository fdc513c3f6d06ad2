// SPDX-License-Identifier: MIT
// set_period_and_duty_cycle and find_chip against the kernel's PWM class,
// on channels 0 and 3 of the simulated chip, which no other check uses.
#pragma once

#include "report.h"

void check_period_duty_and_find_chip(Report &report);
