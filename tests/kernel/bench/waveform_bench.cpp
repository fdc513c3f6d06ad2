// SPDX-License-Identifier: MIT
// Updates of a running output's duty cycle, in the guest against the
// simulated chip: through /dev/pwmchip0 (Dutyport_Waveform, period and duty
// cycle in one call) against sysfs (Dutyport's set_period_and_duty_cycle,
// and its set_duty_cycle alone). Prints updates per second and system calls
// per update for each, and the ratios; the figures, not a verdict, are the
// result.
#include <cstdio>
#include <ctime>
#include <functional>

#include "Dutyport.h"
#include "Dutyport_Waveform.h"
#include "syscall_count.h"

namespace {

constexpr uint32_t kPeriodNs = 50000;
constexpr int kUpdates = 20000;
constexpr int kCountedUpdates = 200;

double seconds_now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct Figures {
  double updates_per_second;
  long syscalls_per_update;
};

// update(i) sets the duty cycle i modulo the period; false stops the run.
Figures measure(const char *name, const std::function<bool(uint32_t)> &update) {
  uint32_t counted = 0;
  const long syscalls =
      syscalls_per_run([&] { (void)update(++counted % kPeriodNs); }, kCountedUpdates);
  const double start = seconds_now();
  int done = 0;
  while (done < kUpdates && update(static_cast<uint32_t>(done) % kPeriodNs)) ++done;
  const double elapsed = seconds_now() - start;
  const Figures figures{elapsed > 0 ? done / elapsed : 0, syscalls};
  std::printf("bench %-34s %6d updates in %.3f s: %9.0f updates/s, %ld system calls each\n", name,
              done, elapsed, figures.updates_per_second, figures.syscalls_per_update);
  return figures;
}

}  // namespace

int main() {
  Dutyport_Waveform waveform_port(0, 0);
  Dutyport sysfs_port(0, 1);
  if (waveform_port.open_error() != 0) {
    std::printf("PWM-BENCH-VERDICT: FAIL no channel 0 on /dev/pwmchip0\n");
    return 1;
  }
  waveform_port.set_period_and_duty_cycle(kPeriodNs, 0);
  waveform_port.enable(true);
  sysfs_port.set_period_and_duty_cycle(kPeriodNs, 0);
  sysfs_port.enable(true);

  const Figures chardev = measure("chardev set_period_and_duty_cycle", [&](uint32_t duty_ns) {
    return waveform_port.set_period_and_duty_cycle(kPeriodNs, duty_ns);
  });
  const Figures sysfs_pair = measure("sysfs set_period_and_duty_cycle", [&](uint32_t duty_ns) {
    return sysfs_port.set_period_and_duty_cycle(kPeriodNs, duty_ns);
  });
  const Figures sysfs_duty = measure(
      "sysfs set_duty_cycle", [&](uint32_t duty_ns) { return sysfs_port.set_duty_cycle(duty_ns); });
  if (sysfs_pair.updates_per_second <= 0 || sysfs_duty.updates_per_second <= 0) {
    std::printf("PWM-BENCH-VERDICT: FAIL an update was refused\n");
    return 1;
  }
  std::printf("bench ratio chardev / sysfs pair: %.2f\n",
              chardev.updates_per_second / sysfs_pair.updates_per_second);
  std::printf("bench ratio chardev / sysfs duty cycle alone: %.2f\n",
              chardev.updates_per_second / sysfs_duty.updates_per_second);
  std::printf("PWM-BENCH-VERDICT: PASS\n");
  return 0;
}
