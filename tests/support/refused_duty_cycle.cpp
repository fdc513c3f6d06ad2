// SPDX-License-Identifier: MIT
#include "refused_duty_cycle.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace pwm_testing {

void RefusedDutyCycle::SetUp() {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become user nobody in a child";
  // Nobody may pass through the folder and use every attribute but the
  // duty cycle.
  ASSERT_EQ(chmod(files.dir().root().c_str(), 0755), 0);
  for (const char *attribute : kAttributes) {
    ASSERT_EQ(chmod(files.path(attribute).c_str(), 0666), 0);
  }
  ASSERT_EQ(chmod(files.path("duty_cycle").c_str(), 0600), 0);
}

std::string RefusedDutyCycle::refused_message() const {
  return "LinuxDutyport:Unable to open file " + files.path("duty_cycle") + ": " +
         std::strerror(EACCES) + "\n";
}

void RefusedDutyCycle::grant_duty_cycle() const {
  if (chmod(files.path("duty_cycle").c_str(), 0666) != 0) std::perror("chmod duty_cycle");
}

}  // namespace pwm_testing
