// SPDX-License-Identifier: MIT
// One duty-cycle update through set_duty_cycle, on the descriptor the object
// keeps open, against the usual open, write and close of the attribute per
// update, on the same file in a tmpfs.
#include <string>

#include <benchmark/benchmark.h>

#include "open_write_close.h"
#include "scratch_channel.h"

namespace {

// Seven-digit values for both ways, so that each write carries the same bytes.
uint32_t next_duty(uint32_t duty_ns) { return duty_ns >= 1999999 ? 1000000 : duty_ns + 1; }

void BM_SetDutyCycle(benchmark::State &state) {
  ScratchChannel channel(kTmpfsFolder);
  uint32_t duty_ns = 1000000;
  for (auto _ : state) {
    if (!channel.port().set_duty_cycle(duty_ns)) {
      state.SkipWithError("set_duty_cycle failed");
      break;
    }
    duty_ns = next_duty(duty_ns);
  }
}
BENCHMARK(BM_SetDutyCycle);

void BM_OpenWriteClose(benchmark::State &state) {
  ScratchChannel channel(kTmpfsFolder);
  const std::string duty_path = channel.path("duty_cycle");
  const char *path = duty_path.c_str();
  uint32_t duty_ns = 1000000;
  for (auto _ : state) {
    if (!write_duty_by_path(path, duty_ns)) {
      state.SkipWithError("open, write or close failed");
      break;
    }
    duty_ns = next_duty(duty_ns);
  }
}
BENCHMARK(BM_OpenWriteClose);

}  // namespace

BENCHMARK_MAIN();
