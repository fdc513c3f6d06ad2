// SPDX-License-Identifier: MIT
#include "timings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

double milliseconds_between(const timespec &from, const timespec &to) {
  return static_cast<double>(to.tv_sec - from.tv_sec) * 1e3 +
         static_cast<double>(to.tv_nsec - from.tv_nsec) / 1e6;
}

// The realtime clock, since udev's own timestamps are file times.
timespec now_realtime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

// Nearest rank: the 95 % figure is a delay that was measured.
std::string spread_of(std::vector<double> delays_ms) {
  if (delays_ms.empty()) return "no delays";
  std::sort(delays_ms.begin(), delays_ms.end());
  const std::size_t count = delays_ms.size();
  const auto rank = [&](double share) {
    const auto index = static_cast<std::size_t>(std::ceil(share * static_cast<double>(count)));
    return delays_ms[std::min(count, std::max<std::size_t>(index, 1)) - 1];
  };
  char text[96];
  std::snprintf(text, sizeof text, "median %.1f ms, 95 %% %.1f ms, largest %.1f ms", rank(0.5),
                rank(0.95), delays_ms.back());
  return text;
}
