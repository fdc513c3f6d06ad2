// SPDX-License-Identifier: MIT
// Counts the system calls that a piece of code makes, by running it in a
// child traced with ptrace: the guest has no strace, and the count needs
// no tool of the guest's architecture beyond this program.
#pragma once

#include <functional>

// The system calls of running the action `times` times, less those of a
// child that runs it no time; -1 when the tracing failed.
long syscalls_per_run(const std::function<void()> &action, int times);
