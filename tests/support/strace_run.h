// SPDX-License-Identifier: MIT
// Runs the channel probe under strace and gives the calls it made.
#pragma once

#include <string>
#include <vector>

#include "processes.h"

namespace pwm_testing {

struct Traced {
  Finished finished;
  std::vector<std::string> calls;  // one line of strace output each
  std::string why_not;             // set when strace could not trace here
};

// Traces the calls of the set that strace's -e trace= names (empty for all).
Traced trace_probe(const std::vector<std::string> &probe_args, const std::string &calls,
                   const std::string &folder);

}  // namespace pwm_testing
