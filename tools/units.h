// SPDX-License-Identifier: MIT
// Values as a board user types them (1.5ms, 50Hz, 7.5%) turned into the
// kernel's nanoseconds. Decimals are read as whole numbers and rounded once,
// to the nearest nanosecond, so no binary fraction creeps in; a value that
// the kernel's 32-bit attributes cannot hold is refused, never wrapped.
#pragma once

#include <cstdint>
#include <string>

namespace dutyport_tool {

struct Nanoseconds {
  uint32_t ns = 0;
  std::string error;  // empty when the text was taken
  std::string note;   // what the user should know of a value that was taken
};

// A time: digits with at most nine decimals and one of the units ns, us,
// ms, s; a bare number is nanoseconds. A non-zero value that rounds to 0 is
// refused when zero_allowed is false.
Nanoseconds parse_time(const std::string &text, bool zero_allowed);

// The period of a frequency: digits with at most nine decimals and one of
// the units Hz, kHz, MHz; a bare number is hertz. The note says what period
// a frequency that does not divide 10^9 ns became.
Nanoseconds parse_frequency(const std::string &text);

// Whether the text ends in %, so that the duty cycle is a part of a period.
bool is_percent(const std::string &text);

// N% as parts of a whole (7.5% is 75 of 1000), N from 0 to 100 with at
// most six decimals; error says why not.
struct Percent {
  uint64_t parts = 0;
  uint64_t whole = 1;
  std::string error;
};
Percent parse_percent_parts(const std::string &text);

// N% of the period, rounded to the nearest nanosecond.
Nanoseconds parse_percent(const std::string &text, uint32_t period_ns);

// The duty cycle as a part of the period, "7.5%" (three decimals at most,
// trailing zeros dropped); empty for a period of 0.
std::string percent_of(uint32_t duty_ns, uint32_t period_ns);

// 10^9 / period, rounded down as the library's get_freq does; 0 for 0.
uint32_t frequency_of(uint32_t period_ns);

}  // namespace dutyport_tool
