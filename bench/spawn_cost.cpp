// SPDX-License-Identifier: MIT
// Measures the whole-process cost of programs as a CGI server pays it: each
// run starts the program with the body file on standard input and its output
// going to /dev/null, and waits for it to exit. The programs take turns in a
// fresh random order each round, so that all of them meet the same state of
// the machine and none always follows the same neighbour. Prints one
// line per program: its median and fastest run in microseconds.
//
//   spawn_cost RUNS BODY_FILE PROGRAM...
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX has the program declare it; glibc also does under _GNU_SOURCE.
extern char **environ;  // NOLINT(readability-redundant-declaration)

namespace {

constexpr int kWarmupRuns = 20;

[[noreturn]] void die(const char *what, int error) {
  std::fprintf(stderr, "spawn_cost: %s: %s\n", what, std::strerror(error));
  std::exit(1);
}

// One run of the program; gives its wall time in microseconds.
double run_once(const char *program, const char *body_file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, body_file, O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  char *argv[] = {const_cast<char *>(program), nullptr};

  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) die(program, spawned);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) die("waitpid", errno);
  }
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "spawn_cost: %s did not exit with status 0\n", program);
    std::exit(1);
  }
  return std::chrono::duration<double, std::micro>(end - start).count();
}

double median(std::vector<double> &times) {
  const std::size_t middle = times.size() / 2;
  std::nth_element(times.begin(), times.begin() + static_cast<long>(middle), times.end());
  return times[middle];
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s RUNS BODY_FILE PROGRAM...\n", argv[0]);
    return 2;
  }
  const long runs = std::strtol(argv[1], nullptr, 10);
  if (runs <= 0) {
    std::fprintf(stderr, "spawn_cost: RUNS must be a positive count\n");
    return 2;
  }
  const char *body_file = argv[2];
  const std::vector<const char *> programs(argv + 3, argv + argc);

  std::vector<std::vector<double>> times(programs.size());
  std::vector<std::size_t> order(programs.size());
  std::iota(order.begin(), order.end(), 0);
  std::mt19937 shuffler(1);
  for (long run = -kWarmupRuns; run < runs; ++run) {
    std::shuffle(order.begin(), order.end(), shuffler);
    for (const std::size_t i : order) {
      const double us = run_once(programs[i], body_file);
      if (run >= 0) times[i].push_back(us);
    }
  }
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const double fastest = *std::min_element(times[i].begin(), times[i].end());
    std::printf("%s\t%.1f\t%.1f\n", programs[i], median(times[i]), fastest);
  }
  return 0;
}
