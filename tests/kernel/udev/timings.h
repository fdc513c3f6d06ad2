// SPDX-License-Identifier: MIT
// The spread of a run of measured delays, for the figures the guest prints.
#pragma once

#include <string>
#include <vector>

#include <time.h>

double milliseconds_between(const timespec &from, const timespec &to);
timespec now_realtime();

// "median M ms, 95 % P ms, largest L ms" of the delays in milliseconds.
std::string spread_of(std::vector<double> delays_ms);
