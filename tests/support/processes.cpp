// SPDX-License-Identifier: MIT
#include "processes.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace pwm_testing {

namespace {

std::string file_text(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// In a child between fork and exec or _exit: points fd at the file.
void redirect(int fd, const std::string &path) {
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (file < 0 || dup2(file, fd) < 0) _exit(126);
  close(file);
}

Finished wait_for(pid_t pid, const std::string &folder) {
  Finished finished;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) throw std::runtime_error("waitpid failed");
  if (WIFEXITED(status)) finished.exit_status = WEXITSTATUS(status);
  finished.out = file_text(folder + "/child.out");
  finished.err = file_text(folder + "/child.err");
  return finished;
}

}  // namespace

bool drop_to_nobody() {
  return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
}

std::set<int> open_descriptors() {
  // The listing opens a descriptor of its own, which is gone again once the
  // iterator ends; only what stays open afterwards counts.
  std::vector<int> listed;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    listed.push_back(std::stoi(entry.path().filename().string()));
  }
  std::set<int> open_now;
  for (int fd : listed) {
    if (fcntl(fd, F_GETFD) != -1) open_now.insert(fd);
  }
  return open_now;
}

std::string printed_by(const std::function<void()> &action) {
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  action();
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

Finished run_forked(const std::function<int()> &child, const std::function<void()> &while_running,
                    const std::string &folder) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    redirect(STDOUT_FILENO, folder + "/child.out");
    redirect(STDERR_FILENO, folder + "/child.err");
    const int status = child();
    std::fflush(nullptr);
    _exit(status);
  }
  while_running();
  return wait_for(pid, folder);
}

Finished run_program(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                     const std::string &folder) {
  return run_forked(
      [&] {
        for (const std::string &setting : env) putenv(const_cast<char *>(setting.c_str()));
        std::vector<char *> args;
        args.reserve(argv.size() + 1);
        for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        return 127;
      },
      [] {}, folder);
}

}  // namespace pwm_testing
