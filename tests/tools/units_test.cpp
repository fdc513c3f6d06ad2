// SPDX-License-Identifier: MIT
#include "units.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace {

using dutyport_tool::Nanoseconds;

struct Case {
  std::string text;
  uint32_t ns;          // when taken
  std::string refusal;  // a part of the error when refused, else empty
};

void expect(const Nanoseconds &got, const Case &want) {
  if (want.refusal.empty()) {
    EXPECT_EQ(got.error, "") << want.text;
    EXPECT_EQ(got.ns, want.ns) << want.text;
  } else {
    EXPECT_NE(got.error.find(want.refusal), std::string::npos)
        << want.text << " gave '" << got.error << "'";
  }
}

TEST(ParseTime, UnitsDecimalsAndLimits) {
  const Case cases[] = {
      {"1500000", 1500000, ""},  // a bare number is nanoseconds
      {"0", 0, ""},
      {"1.5ms", 1500000, ""},
      {"20ms", 20000000, ""},
      {"0.5s", 500000000, ""},
      {"250us", 250000, ""},
      {"7ns", 7, ""},
      {".5us", 500, ""},
      {"1.0000005ms", 1000001, ""},  // half a nanosecond rounds up
      {"1.0000004ms", 1000000, ""},
      {"4.294967295s", 4294967295u, ""},
      {"4294967295", 4294967295u, ""},
      {"4294967296", 0, "more than 4294967295 ns"},
      {"4.3s", 0, "more than 4294967295 ns"},
      {"99999999999999999999999s", 0, "more than 4294967295 ns"},
      {"20x", 0, "unknown unit 'x'"},
      {"20 ms", 0, "unknown unit ' ms'"},
      {"20MS", 0, "unknown unit 'MS'"},
      {"1e3", 0, "unknown unit 'e3'"},
      {"1.2.3ms", 0, "unknown unit '.3ms'"},
      {"1.0000000001s", 0, "more than 9 decimals"},
      {"", 0, "is not a time"},
      {"ms", 0, "is not a time"},
      {"-5ms", 0, "is not a time"},
      {"5.ms", 0, "is not a time"},
  };
  for (const Case &c : cases) expect(dutyport_tool::parse_time(c.text, true), c);
}

TEST(ParseTime, ZeroRefusedWhereNotAllowed) {
  const Case cases[] = {
      {"0.4ns", 0, "rounds to 0 ns"},
      {"0.0000001ms", 0, "rounds to 0 ns"},
      {"0ms", 0, "is 0"},
      {"0.5ns", 1, ""},
  };
  for (const Case &c : cases) expect(dutyport_tool::parse_time(c.text, false), c);
  EXPECT_EQ(dutyport_tool::parse_time("0.4ns", true).error, "");
}

TEST(ParseFrequency, UnitsDecimalsAndLimits) {
  const Case cases[] = {
      {"50Hz", 20000000, ""},
      {"50", 20000000, ""},  // a bare number is hertz
      {"1.5kHz", 666667, ""},
      {"25kHz", 40000, ""},
      {"1MHz", 1000, ""},
      {"0.5Hz", 2000000000, ""},
      {"1000MHz", 1, ""},
      {"1500MHz", 1, ""},  // 0.67 ns rounds to 1
      {"2001MHz", 0, "below 1 ns"},
      {"99999999999999999999999Hz", 0, "below 1 ns"},
      {"0.2Hz", 0, "period of 5000000000 ns"},
      {"0Hz", 0, "no period"},
      {"50hz", 0, "unknown unit 'hz'"},
      {"5GHz", 0, "unknown unit 'GHz'"},
      {"50ms", 0, "unknown unit 'ms'"},
      {"Hz", 0, "is not a frequency"},
  };
  for (const Case &c : cases) expect(dutyport_tool::parse_frequency(c.text), c);
}

TEST(ParseFrequency, SaysWhatPeriodAnInexactFrequencyBecame) {
  EXPECT_EQ(dutyport_tool::parse_frequency("3Hz").note,
            "'3Hz' does not divide 10^9 ns: the period is 333333333 ns");
  EXPECT_EQ(dutyport_tool::parse_frequency("50Hz").note, "");
  EXPECT_EQ(dutyport_tool::parse_frequency("2.5kHz").note, "");
}

TEST(ParsePercent, PartOfThePeriod) {
  const uint32_t period_ns = 20000000;
  const Case cases[] = {
      {"7.5%", 1500000, ""},
      {"0%", 0, ""},
      {"100%", period_ns, ""},
      {"100.000000%", period_ns, ""},
      {"33.333333%", 6666667, ""},
      {"100.000001%", 0, "above 100%"},
      {"150%", 0, "above 100%"},
      {"99999999999999999999999%", 0, "above 100%"},
      {"1.0000001%", 0, "more than 6 decimals"},
      {"%", 0, "is not a percentage"},
      {"5x%", 0, "is not a percentage"},
  };
  for (const Case &c : cases) expect(dutyport_tool::parse_percent(c.text, period_ns), c);
  // The largest period at 100% does not overflow the arithmetic.
  EXPECT_EQ(dutyport_tool::parse_percent("99.999999%", 4294967295u).ns, 4294967252u);
  EXPECT_TRUE(dutyport_tool::is_percent("5%"));
  EXPECT_FALSE(dutyport_tool::is_percent("5ms"));
}

TEST(Formatting, PercentAndFrequencyOfAChannel) {
  EXPECT_EQ(dutyport_tool::percent_of(1500000, 20000000), "7.5%");
  EXPECT_EQ(dutyport_tool::percent_of(20000000, 20000000), "100%");
  EXPECT_EQ(dutyport_tool::percent_of(1, 3), "33.333%");
  EXPECT_EQ(dutyport_tool::percent_of(2, 3), "66.667%");
  EXPECT_EQ(dutyport_tool::percent_of(4294967295u, 4294967295u), "100%");
  EXPECT_EQ(dutyport_tool::percent_of(5, 0), "");
  EXPECT_EQ(dutyport_tool::frequency_of(20000000), 50u);
  EXPECT_EQ(dutyport_tool::frequency_of(333333334), 2u);
  EXPECT_EQ(dutyport_tool::frequency_of(0), 0u);
}

}  // namespace
