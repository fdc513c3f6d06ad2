// SPDX-License-Identifier: MIT
#include "syscall_count.h"

#include <csignal>
#include <cstdlib>

#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Every system call stops the child twice, on entry and on exit.
long traced_calls(const std::function<void()> &action, int times) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(2);
    raise(SIGSTOP);
    for (int run = 0; run < times; ++run) action();
    _exit(0);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return -1;
  if (ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) {
    return -1;
  }
  long stops = 0;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, child, nullptr, nullptr) != 0) return -1;
    if (waitpid(child, &status, 0) != child) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status) == 0 ? stops / 2 : -1;
    if (WIFSIGNALED(status)) return -1;
    if (WIFSTOPPED(status) && WSTOPSIG(status) == (SIGTRAP | 0x80)) ++stops;
  }
}

}  // namespace

long syscalls_per_run(const std::function<void()> &action, int times) {
  const long idle = traced_calls(action, 0);
  const long busy = traced_calls(action, times);
  if (idle < 0 || busy < 0 || times <= 0) return -1;
  return (busy - idle + times / 2) / times;
}
