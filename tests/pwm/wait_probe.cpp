// SPDX-License-Identifier: MIT
// Constructs a channel on the attribute files of FOLDER for a test that
// counts, from outside (with strace), the pauses of the constructor's wait.
//
//   wait_probe nobody FOLDER     as user nobody
//   wait_probe effective FOLDER  real user root, effective user nobody
//   wait_probe root FOLDER       as it was started
//
// After construction it sets the period, the polarity and the output on,
// so that an attribute still refused prints its line.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <grp.h>
#include <unistd.h>

#include "Dutyport.h"
#include "processes.h"
#include "scratch_dir.h"

namespace {

using pwm_testing::owned_text;

bool become_effective_nobody() {
  return setgroups(0, nullptr) == 0 && setegid(pwm_testing::kNobody) == 0 &&
         seteuid(pwm_testing::kNobody) == 0;
}

int use_channel(const std::string &folder) {
  const std::unique_ptr<Dutyport_Base> channel = std::make_unique<Dutyport_Base>(
      owned_text(folder + "/export"), owned_text(folder + "/polarity"),
      owned_text(folder + "/enable"), owned_text(folder + "/duty_cycle"),
      owned_text(folder + "/period"), 1);
  channel->set_period(1000000);
  channel->set_polarity(Dutyport_Base::INVERSE);
  channel->enable(true);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: wait_probe nobody|effective|root FOLDER\n");
    return 2;
  }
  const std::string who = argv[1];
  if (who == "nobody" && !pwm_testing::drop_to_nobody()) return 3;
  if (who == "effective" && !become_effective_nobody()) return 3;
  if (who != "nobody" && who != "effective" && who != "root") return 2;
  return use_channel(argv[2]);
}
