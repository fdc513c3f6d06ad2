// SPDX-License-Identifier: MIT
// Runs one channel operation at a time for a test that watches this
// process from outside (with strace).
//
//   channel_probe cost FOLDER        set_duty_cycle and get_duty_cycle, each
//                                    between two marker calls
//   channel_probe open-as-nobody FOLDER
//                                    construction only, as user nobody
//   channel_probe attributes FOLDER  construction, then enable and is_enabled
//
// FOLDER holds the five attribute files. Exit status 0 when all went as
// asked.
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "Dutyport.h"
#include "processes.h"
#include "scratch_dir.h"

namespace {

using pwm_testing::owned_text;

// A system call that nothing else here makes with this argument, so that
// the trace shows where a step begins and ends.
void mark(const char *step) { (void)access(step, F_OK); }

Dutyport_Base *open_channel(const std::string &folder) {
  return new Dutyport_Base(owned_text(folder + "/export"), owned_text(folder + "/polarity"),
                           owned_text(folder + "/enable"), owned_text(folder + "/duty_cycle"),
                           owned_text(folder + "/period"), 1);
}

int measure_cost(const std::string &folder) {
  Dutyport_Base *channel = open_channel(folder);
  mark("/channel-probe/set_duty_cycle");
  const bool written = channel->set_duty_cycle(1500000);
  mark("/channel-probe/get_duty_cycle");
  const uint32_t cached = channel->get_duty_cycle();
  mark("/channel-probe/done");
  delete channel;
  return written && cached == 1500000 ? 0 : 1;
}

int open_as_nobody(const std::string &folder) {
  if (!pwm_testing::drop_to_nobody()) {
    std::perror("channel_probe: cannot become nobody");
    return 2;
  }
  delete open_channel(folder);
  return 0;
}

int use_attributes(const std::string &folder) {
  Dutyport_Base *channel = open_channel(folder);
  channel->enable(true);
  const bool enabled = channel->is_enabled();
  delete channel;
  return enabled ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "cost") == 0) return measure_cost(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "open-as-nobody") == 0) return open_as_nobody(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "attributes") == 0) return use_attributes(argv[2]);
  std::fprintf(stderr, "usage: channel_probe cost|open-as-nobody|attributes FOLDER\n");
  return 2;
}
