// SPDX-License-Identifier: MIT
// The waveform that Dutyport_Waveform sends for a period, duty cycle and
// polarity: the kernel's own mapping of a sysfs state, with the edges a
// sysfs state reaches and a waveform does not take as they are.
#include <cstdint>
#include <ostream>

#include <gtest/gtest.h>

#include "Dutyport_Waveform.h"

namespace {

struct Case {
  const char *name;
  uint32_t period_ns;
  uint32_t duty_ns;
  Dutyport_Waveform::Polarity polarity;
  Dutyport_Waveform::Waveform want;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class WaveformOf : public ::testing::TestWithParam<Case> {};

TEST_P(WaveformOf, MapsTheSettings) {
  const Case &c = GetParam();
  const Dutyport_Waveform::Waveform got =
      Dutyport_Waveform::waveform_of(c.period_ns, c.duty_ns, c.polarity);
  EXPECT_EQ(got.period_ns, c.want.period_ns);
  EXPECT_EQ(got.duty_ns, c.want.duty_ns);
  EXPECT_EQ(got.offset_ns, c.want.offset_ns);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, WaveformOf,
    ::testing::Values(
        Case{"normal", 20000000, 1500000, Dutyport_Waveform::NORMAL, {20000000, 1500000, 0}},
        Case{"inversed: the duty part ends the period",
             20000000,
             1500000,
             Dutyport_Waveform::INVERSE,
             {20000000, 18500000, 1500000}},
        // Without an offset these would read back as normal at the period
        // and at 0; an offset equal to the period is one the kernel refuses.
        Case{"inversed at 0: high throughout, the last nanosecond as offset",
             20000000,
             0,
             Dutyport_Waveform::INVERSE,
             {20000000, 20000000, 19999999}},
        Case{"inversed at the period: low throughout, the last nanosecond as offset",
             20000000,
             20000000,
             Dutyport_Waveform::INVERSE,
             {20000000, 0, 19999999}},
        Case{"inversed at 0 of a 1 ns period: no offset to give",
             1,
             0,
             Dutyport_Waveform::INVERSE,
             {1, 1, 0}},
        Case{"inversed with period 0 is off", 0, 0, Dutyport_Waveform::INVERSE, {0, 0, 0}},
        Case{"duty cycle above the period, left for the kernel to refuse",
             1000,
             2000,
             Dutyport_Waveform::INVERSE,
             {1000, 2000, 0}},
        Case{"period 0 is off", 0, 0, Dutyport_Waveform::NORMAL, {0, 0, 0}}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::to_string(info.index); });

}  // namespace
