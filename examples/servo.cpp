// Swings a hobby servo across its range and leaves it centred.
//
//   servo CHIP CHANNEL
//
// A servo reads the width of a pulse repeated at 50 Hz: 1 ms is one end of
// its travel, 2 ms the other and 1.5 ms the middle.
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

#include "Dutyport.h"

namespace {

constexpr uint32_t kServoHz = 50;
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
  if (argc != 3 || !parse_number(argv[1], chip) || !parse_number(argv[2], channel)) {
    std::fprintf(stderr, "usage: servo CHIP CHANNEL  (each a number from 0 to 255)\n");
    return 2;
  }

  Dutyport servo(chip, channel);
  // The kernel refuses a period shorter than the duty cycle it holds, so the
  // pulse goes to 0 before the period is set; only then is there room for it.
  if (!pulse(servo, 0)) return 1;
  servo.set_freq(kServoHz);
  if (!pulse(servo, kCentrePulseNs)) return 1;
  servo.enable(true);
  if (!servo.is_enabled()) return 1;

  if (!sweep(servo) || !pulse(servo, kCentrePulseNs)) return 1;
  std::printf("servo: pwmchip%u/pwm%u centred at %u ns, every %u ns\n", unsigned{chip},
              unsigned{channel}, servo.get_duty_cycle(), servo.get_period());
  return 0;
}
