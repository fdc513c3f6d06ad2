// SPDX-License-Identifier: MIT
// A channel whose duty-cycle attribute user nobody is refused (EACCES), for
// showing how the constructor waits for the permissions of a fresh export.
// Root is never refused a plain file, so the tests open it as nobody.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "channel_files.h"
#include "scratch_dir.h"

namespace pwm_testing {

class RefusedDutyCycle : public ::testing::Test {
 protected:
  // Skips unless root, who alone can become nobody.
  void SetUp() override;

  // What the constructor ends the process with once it gives up.
  std::string refused_message() const;
  // Lets nobody open the duty-cycle attribute too.
  void grant_duty_cycle() const;

  ChannelFiles files;
  ScratchDir scratch;  // for the output of child processes
};

}  // namespace pwm_testing
