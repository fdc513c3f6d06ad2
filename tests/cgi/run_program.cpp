// SPDX-License-Identifier: MIT
#include "run_program.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX has the program declare it; glibc also does under _GNU_SOURCE.
extern char **environ;  // NOLINT(readability-redundant-declaration)

namespace testing_support {

namespace {

constexpr int kDeadlineMs = 10000;

void check(bool ok, const char *what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Gives the count of bytes the pipe accepted: fewer than all once the pipe
// has no reader left.
std::size_t write_all(int fd, const std::string &bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + sent, bytes.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  return sent;
}

std::size_t write_chunks(int fd, const Feed &feed) {
  std::size_t sent = 0;
  for (std::size_t i = 0; i < feed.chunks.size(); ++i) {
    if (i > 0 && feed.pause_ms > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(feed.pause_ms));
    }
    const std::size_t accepted = write_all(fd, feed.chunks[i]);
    sent += accepted;
    if (accepted < feed.chunks[i].size()) break;
  }
  return sent;
}

std::vector<char *> environment_with(const char *content_length, std::string &storage) {
  std::vector<char *> env;
  for (char **entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "CONTENT_LENGTH=", 15) != 0) env.push_back(*entry);
  }
  if (content_length != nullptr) {
    storage = std::string("CONTENT_LENGTH=") + content_length;
    env.push_back(storage.data());
  }
  env.push_back(nullptr);
  return env;
}

enum class Drained { kEndOfFile, kDeadline, kError };

// Reads until end of file or the deadline. Throws nothing, as the writer
// thread is still running while it reads; on kError errno tells why.
Drained read_until_eof(int fd, std::string &out) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
  char buf[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Drained::kDeadline;
    pollfd ready{fd, POLLIN, 0};
    const int polled = poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled < 0) return Drained::kError;
    if (polled == 0) return Drained::kDeadline;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Drained::kError;
    if (n == 0) return Drained::kEndOfFile;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace

Outcome run_program(const std::vector<std::string> &command, const Feed &feed) {
  std::signal(SIGPIPE, SIG_IGN);
  int in[2];
  int out[2];
  check(pipe2(in, O_CLOEXEC) == 0, "pipe2");
  check(pipe2(out, O_CLOEXEC) == 0, "pipe2");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (feed.closed_stdin) {
    posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  }
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);

  std::string env_storage;
  std::vector<char *> env = environment_with(feed.content_length, env_storage);
  std::vector<char *> argv;
  argv.reserve(command.size() + 1);
  for (const std::string &word : command) argv.push_back(const_cast<char *>(word.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(in[0]);
    close(in[1]);
    close(out[0]);
    errno = spawned;
    check(false, "posix_spawn");
  }

  // The body is written from a thread of its own while the output is read,
  // as a body larger than a pipe holds blocks its writer until the program
  // takes it. The read end stays open here too, so that what the program
  // leaves unread can be counted when it has ended.
  std::size_t sent = 0;
  std::thread writer([&] {
    sent = write_chunks(in[1], feed);
    if (!feed.hold_open) close(in[1]);
  });

  Outcome outcome;
  const Drained drained = read_until_eof(out[0], outcome.out);
  const int read_error = errno;
  outcome.timed_out = drained != Drained::kEndOfFile;
  if (outcome.timed_out) kill(pid, SIGKILL);
  close(out[0]);
  int status = 0;
  pid_t waited = -1;
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  const int wait_error = errno;
  int unread = 0;
  const bool counted = ioctl(in[0], FIONREAD, &unread) == 0;
  const int count_error = errno;
  // A writer still blocked on a full pipe fails with EPIPE once this is closed.
  close(in[0]);
  writer.join();
  if (feed.hold_open) close(in[1]);

  errno = read_error;
  check(drained != Drained::kError, "reading the output");
  errno = wait_error;
  check(waited == pid, "waitpid");
  errno = count_error;
  check(counted, "FIONREAD");
  if (WIFEXITED(status)) outcome.exit_status = WEXITSTATUS(status);
  outcome.body_sent = sent;
  outcome.body_unread = static_cast<std::size_t>(unread);
  return outcome;
}

}  // namespace testing_support
