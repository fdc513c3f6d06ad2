// SPDX-License-Identifier: MIT
// Swings a hobby servo across its range and leaves it centred.
//
//   servo CHIP|DEVICE CHANNEL
//
// The chip is given by its number or by the name of its device, as
// `ls -l /sys/class/pwm/pwmchip*/device` shows it (pwm-gpio,
// 1f00098000.pwm): chip numbers may change from one boot or kernel to the
// next, device names do not. A text that is not all digits is a device name.
//
// A servo reads the width of a pulse repeated at 50 Hz: 1 ms is one end of
// its travel, 2 ms the other and 1.5 ms the middle.
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

#include <dutyport/Dutyport.h>

namespace {

constexpr uint32_t kServoPeriodNs = 20000000;  // 50 Hz
constexpr uint32_t kShortestPulseNs = 1000000;
constexpr uint32_t kLongestPulseNs = 2000000;
constexpr uint32_t kCentrePulseNs = 1500000;
constexpr uint32_t kStepNs = 100000;
// Long enough for a servo to follow one step.
constexpr std::chrono::milliseconds kSettle{60};

// A chip or channel number: decimal digits alone, 0 to 255.
bool parse_number(const char *text, uint8_t &number) {
  unsigned value = 0;
  const char *end = text + std::strlen(text);
  const std::from_chars_result parsed = std::from_chars(text, end, value);
  if (parsed.ec != std::errc() || parsed.ptr != end || value > 255) return false;
  number = static_cast<uint8_t>(value);
  return true;
}

bool all_digits(const char *text) { return std::strspn(text, "0123456789") == std::strlen(text); }

enum class ChipArgument { kFound, kNoSuchDevice, kInvalid };

// The chip by its number, or by its device's name through the module, which
// says why when there is no single chip of that name.
ChipArgument chip_from(const char *text, uint8_t &chip) {
  if (*text == '\0') return ChipArgument::kInvalid;
  if (all_digits(text)) {
    return parse_number(text, chip) ? ChipArgument::kFound : ChipArgument::kInvalid;
  }
  const int found = Dutyport::find_chip(text);
  if (found < 0) return ChipArgument::kNoSuchDevice;
  chip = static_cast<uint8_t>(found);
  return ChipArgument::kFound;
}

int usage() {
  std::fprintf(stderr,
               "usage: servo CHIP|DEVICE CHANNEL  (chip and channel numbers from 0 to 255, or the "
               "name of the chip's device)\n");
  return 2;
}

bool pulse(Dutyport &servo, uint32_t width_ns) {
  if (servo.set_duty_cycle(width_ns)) return true;
  std::fprintf(stderr, "servo: the channel refused a pulse of %u ns\n", width_ns);
  return false;
}

bool sweep(Dutyport &servo) {
  for (uint32_t width = kShortestPulseNs; width <= kLongestPulseNs; width += kStepNs) {
    if (!pulse(servo, width)) return false;
    std::this_thread::sleep_for(kSettle);
  }
  for (uint32_t width = kLongestPulseNs; width >= kShortestPulseNs; width -= kStepNs) {
    if (!pulse(servo, width)) return false;
    std::this_thread::sleep_for(kSettle);
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  uint8_t chip = 0;
  uint8_t channel = 0;
  if (argc != 3 || !parse_number(argv[2], channel)) return usage();
  switch (chip_from(argv[1], chip)) {
    case ChipArgument::kFound: break;
    case ChipArgument::kNoSuchDevice: return 1;
    case ChipArgument::kInvalid: return usage();
  }

  Dutyport servo(chip, channel);
  // Whatever the channel held before, the call writes the two values in an
  // order the kernel takes.
  if (!servo.set_period_and_duty_cycle(kServoPeriodNs, kCentrePulseNs)) {
    std::fprintf(stderr, "servo: the channel refused a period of %u ns with a pulse of %u ns\n",
                 kServoPeriodNs, kCentrePulseNs);
    return 1;
  }
  servo.enable(true);
  if (!servo.is_enabled()) return 1;

  if (!sweep(servo) || !pulse(servo, kCentrePulseNs)) return 1;
  std::printf("servo: pwmchip%u/pwm%u centred at %u ns, every %u ns\n", unsigned{chip},
              unsigned{channel}, servo.get_duty_cycle(), servo.get_period());
  return 0;
}
