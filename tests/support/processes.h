// SPDX-License-Identifier: MIT
// Running programs and looking at the descriptors of this process.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace pwm_testing {

// The unprivileged user and group of Debian, as which root is refused files.
constexpr unsigned kNobody = 65534;

// Gives up root for good: no supplementary groups, group and user nobody.
bool drop_to_nobody();

// The descriptors open in this process, from /proc/self/fd.
std::set<int> open_descriptors();

// What one test printed on standard output while it ran.
std::string printed_by(const std::function<void()> &action);

struct Finished {
  int exit_status = -1;  // -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Runs argv[0] (looked up in PATH) with these extra NAME=value settings in
// its environment and waits for it; its output goes to files in folder.
Finished run_program(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                     const std::string &folder);

// Runs child in a forked process and gives its exit status once it ends;
// meanwhile the parent runs while_running. Standard error of the child is
// captured.
Finished run_forked(const std::function<int()> &child, const std::function<void()> &while_running,
                    const std::string &folder);

}  // namespace pwm_testing
