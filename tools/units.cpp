// SPDX-License-Identifier: MIT
#include "units.h"

#include <cstddef>
#include <limits>

namespace dutyport_tool {

namespace {

constexpr uint64_t kMostNs = std::numeric_limits<uint32_t>::max();
constexpr uint64_t kNsPerSecond = 1000000000;
constexpr int kTimeDecimals = 9;
constexpr int kPercentDecimals = 6;

// A number as typed: digits / 10^decimals.
struct Decimal {
  uint64_t digits = 0;
  int decimals = 0;
};

enum class Reading { kTaken, kNotANumber, kTooManyDecimals, kTooLarge };

uint64_t power_of_ten(int exponent) {
  uint64_t power = 1;
  for (int i = 0; i < exponent; ++i) power *= 10;
  return power;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads DIGITS[.DIGITS] from the front of text; end is where the unit starts.
Reading read_decimal(const std::string &text, int max_decimals, Decimal &value, std::size_t &end) {
  std::size_t at = 0;
  bool seen_digit = false;
  bool in_decimals = false;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '.' && !in_decimals) {
      in_decimals = true;
      continue;
    }
    if (!is_digit(c)) break;
    seen_digit = true;
    if (in_decimals && ++value.decimals > max_decimals) return Reading::kTooManyDecimals;
    const auto digit = static_cast<uint64_t>(c - '0');
    if (value.digits > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
      return Reading::kTooLarge;
    }
    value.digits = value.digits * 10 + digit;
  }
  if (!seen_digit || (at > 0 && text[at - 1] == '.')) return Reading::kNotANumber;
  end = at;
  return Reading::kTaken;
}

// numerator / denominator to the nearest whole number, halves up.
uint64_t rounded_quotient(uint64_t numerator, uint64_t denominator) {
  const uint64_t quotient = numerator / denominator;
  const uint64_t remainder = numerator % denominator;
  return remainder >= denominator - remainder ? quotient + 1 : quotient;
}

std::string quoted(const std::string &text) { return "'" + text + "'"; }

std::string too_large(const std::string &text) {
  return quoted(text) + " is more than 4294967295 ns (about 4.29 s), the most the kernel's " +
         "attribute holds";
}

Nanoseconds refused(std::string why) {
  Nanoseconds result;
  result.error = std::move(why);
  return result;
}

std::string reading_error(Reading reading, const std::string &text, const char *what,
                          int max_decimals) {
  switch (reading) {
    case Reading::kTooManyDecimals:
      return quoted(text) + " has more than " + std::to_string(max_decimals) + " decimals";
    case Reading::kTooLarge: return too_large(text);
    default: return quoted(text) + " is not " + what;
  }
}

// The nanoseconds in one of the time's units; 0 for no such unit.
uint64_t unit_ns(const std::string &unit) {
  if (unit.empty() || unit == "ns") return 1;
  if (unit == "us") return 1000;
  if (unit == "ms") return 1000000;
  if (unit == "s") return kNsPerSecond;
  return 0;
}

uint64_t unit_hz(const std::string &unit) {
  if (unit.empty() || unit == "Hz") return 1;
  if (unit == "kHz") return 1000;
  if (unit == "MHz") return 1000000;
  return 0;
}

}  // namespace

Nanoseconds parse_time(const std::string &text, bool zero_allowed) {
  Decimal value;
  std::size_t unit_at = 0;
  const Reading reading = read_decimal(text, kTimeDecimals, value, unit_at);
  if (reading != Reading::kTaken) {
    return refused(reading_error(reading, text, "a time", kTimeDecimals));
  }
  const std::string unit = text.substr(unit_at);
  const uint64_t scale = unit_ns(unit);
  if (scale == 0) {
    return refused("unknown unit " + quoted(unit) + " in " + quoted(text) +
                   ": a time takes ns, us, ms or s (a bare number is ns)");
  }
  if (value.digits > std::numeric_limits<uint64_t>::max() / scale) return refused(too_large(text));
  const uint64_t ns = rounded_quotient(value.digits * scale, power_of_ten(value.decimals));
  if (ns > kMostNs) return refused(too_large(text));
  if (ns == 0 && !zero_allowed) {
    return refused(value.digits == 0 ? quoted(text) + " is 0, and 0 is not allowed here"
                                     : quoted(text) + " rounds to 0 ns, and 0 is not allowed here");
  }
  Nanoseconds result;
  result.ns = static_cast<uint32_t>(ns);
  return result;
}

Nanoseconds parse_frequency(const std::string &text) {
  Decimal value;
  std::size_t unit_at = 0;
  const Reading reading = read_decimal(text, kTimeDecimals, value, unit_at);
  if (reading == Reading::kTooLarge) {
    return refused(quoted(text) + " gives a period below 1 ns");
  }
  if (reading != Reading::kTaken) {
    return refused(reading_error(reading, text, "a frequency", kTimeDecimals));
  }
  const std::string unit = text.substr(unit_at);
  const uint64_t scale = unit_hz(unit);
  if (scale == 0) {
    return refused("unknown unit " + quoted(unit) + " in " + quoted(text) +
                   ": a frequency takes Hz, kHz or MHz (a bare number is Hz)");
  }
  if (value.digits == 0) return refused(quoted(text) + " is 0 Hz, which has no period");
  // period = 10^9 ns / (digits * scale / 10^decimals), all in whole numbers;
  // the numerator is at most 10^18 and so fits.
  const uint64_t numerator = kNsPerSecond * power_of_ten(value.decimals);
  if (value.digits > std::numeric_limits<uint64_t>::max() / scale) {
    return refused(quoted(text) + " gives a period below 1 ns");
  }
  const uint64_t denominator = value.digits * scale;
  const uint64_t period_ns = rounded_quotient(numerator, denominator);
  if (period_ns == 0) return refused(quoted(text) + " gives a period below 1 ns");
  if (period_ns > kMostNs) {
    return refused(quoted(text) + " gives a period of " + std::to_string(period_ns) +
                   " ns, more than the 4294967295 ns the kernel's attribute holds");
  }
  Nanoseconds result;
  result.ns = static_cast<uint32_t>(period_ns);
  if (numerator % denominator != 0) {
    result.note = quoted(text) + " does not divide 10^9 ns: the period is " +
                  std::to_string(period_ns) + " ns";
  }
  return result;
}

bool is_percent(const std::string &text) { return !text.empty() && text.back() == '%'; }

Percent parse_percent_parts(const std::string &text) {
  Percent percent;
  const std::string number = text.substr(0, text.size() - 1);
  Decimal value;
  std::size_t end = 0;
  const Reading reading = read_decimal(number, kPercentDecimals, value, end);
  if (reading == Reading::kTaken && end != number.size()) {
    percent.error = quoted(text) + " is not a percentage";
  } else if (reading == Reading::kTooLarge) {
    percent.error = quoted(text) + " is above 100% of the period";
  } else if (reading != Reading::kTaken) {
    percent.error = reading_error(reading, text, "a percentage", kPercentDecimals);
  } else {
    percent.parts = value.digits;
    percent.whole = 100 * power_of_ten(value.decimals);
    if (percent.parts > percent.whole)
      percent.error = quoted(text) + " is above 100% of the period";
  }
  return percent;
}

Nanoseconds parse_percent(const std::string &text, uint32_t period_ns) {
  const Percent percent = parse_percent_parts(text);
  if (!percent.error.empty()) return refused(percent.error);
  // At most 4294967295 * 10^8: no overflow.
  Nanoseconds result;
  result.ns = static_cast<uint32_t>(rounded_quotient(percent.parts * period_ns, percent.whole));
  return result;
}

std::string percent_of(uint32_t duty_ns, uint32_t period_ns) {
  if (period_ns == 0) return "";
  const uint64_t thousandths = rounded_quotient(uint64_t{duty_ns} * 100000, period_ns);
  std::string text = std::to_string(thousandths / 1000);
  std::string decimals = std::to_string(1000 + thousandths % 1000).substr(1);
  while (!decimals.empty() && decimals.back() == '0') decimals.pop_back();
  if (!decimals.empty()) text += "." + decimals;
  return text + "%";
}

uint32_t frequency_of(uint32_t period_ns) {
  return period_ns == 0 ? 0 : static_cast<uint32_t>(kNsPerSecond / period_ns);
}

}  // namespace dutyport_tool
