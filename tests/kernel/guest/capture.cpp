// SPDX-License-Identifier: MIT
#include "capture.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/wait.h>
#include <unistd.h>

namespace {

[[noreturn]] void die(const char *what) {
  std::fprintf(stderr, "capture: %s: %s\n", what, std::strerror(errno));
  std::exit(2);
}

std::string read_all(int fd) {
  std::string text;
  char chunk[512];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) die("read");
    if (got == 0) return text;
    text.append(chunk, static_cast<std::size_t>(got));
  }
}

}  // namespace

// The diagnostics are a few lines, far below a pipe's capacity, so the
// action can write them all before anything reads the pipe.
std::string capture_stdout(const std::function<void()> &action) {
  int ends[2];
  if (pipe(ends) != 0) die("pipe");
  std::fflush(stdout);
  const int saved_stdout = dup(STDOUT_FILENO);
  if (saved_stdout < 0 || dup2(ends[1], STDOUT_FILENO) < 0) die("dup");
  close(ends[1]);
  action();
  std::fflush(stdout);
  if (dup2(saved_stdout, STDOUT_FILENO) < 0) die("dup2");
  close(saved_stdout);
  std::string text = read_all(ends[0]);
  close(ends[0]);
  return text;
}

ChildOutcome run_in_child(const std::function<void()> &action) {
  int ends[2];
  if (pipe(ends) != 0) die("pipe");
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) die("fork");
  if (child == 0) {
    close(ends[0]);
    if (dup2(ends[1], STDOUT_FILENO) < 0 || dup2(ends[1], STDERR_FILENO) < 0) _exit(3);
    close(ends[1]);
    action();
    std::exit(0);
  }
  close(ends[1]);
  ChildOutcome outcome{0, read_all(ends[0])};
  close(ends[0]);
  while (waitpid(child, &outcome.wait_status, 0) < 0) {
    if (errno != EINTR) die("waitpid");
  }
  return outcome;
}
