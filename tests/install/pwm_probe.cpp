// Drives one PWM output at a frequency: pwm_probe CHIP CHANNEL FREQ_HZ.
#include <Dutyport.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

bool parse(const char *text, unsigned long most, unsigned long &value) {
  char *end = nullptr;
  errno = 0;
  value = std::strtoul(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && value <= most;
}

}  // namespace

int main(int argc, char **argv) {
  unsigned long chip = 0;
  unsigned long channel = 0;
  unsigned long freq_hz = 0;
  if (argc != 4 || !parse(argv[1], UINT8_MAX, chip) || !parse(argv[2], UINT8_MAX, channel) ||
      !parse(argv[3], UINT32_MAX, freq_hz)) {
    std::fprintf(stderr, "usage: pwm_probe CHIP CHANNEL FREQ_HZ\n");
    return 2;
  }
  Dutyport output(static_cast<uint8_t>(chip), static_cast<uint8_t>(channel));
  output.set_freq(static_cast<uint32_t>(freq_hz));
  output.enable(true);
  std::printf("period %u ns\n", static_cast<unsigned>(output.get_period()));
  return 0;
}
