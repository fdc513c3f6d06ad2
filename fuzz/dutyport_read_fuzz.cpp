// SPDX-License-Identifier: MIT
// Fuzzes the read paths of Dutyport_Base with attribute texts. Each input is
// written to the enable, period and polarity files of a scratch channel, and
// every getter's result and diagnostic line are checked against what the
// text holds by the scanf rules of the format it is read with.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "Dutyport.h"
#include "scratch_channel.h"

namespace {

// The file utilities read at most one page of an attribute.
constexpr std::size_t kPageSize = 4096;

[[noreturn]] void fail(const char *what, const std::string &text) {
  std::fprintf(stderr, "read path property broken: %s\nattribute text: \"%s\"\n", what,
               text.c_str());
  std::abort();
}

[[noreturn]] void fail_errno(const char *what) {
  std::fprintf(stderr, "%s: %s\n", what, std::strerror(errno));
  std::abort();
}

// The scratch channel, made on the first input, with standard output caught
// in a file of its own so that the diagnostic lines can be checked.
ScratchChannel *channel = nullptr;
std::string caught_stdout_path;

std::string scratch_parent() {
  if (access("/dev/shm", W_OK) == 0) return "/dev/shm";
  const char *tmpdir = std::getenv("TMPDIR");
  return tmpdir != nullptr ? tmpdir : "/tmp";
}

void write_attribute(const std::string &path, const void *data, std::size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) fail_errno("open attribute");
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size))
    fail_errno("write attribute");
  if (close(fd) != 0) fail_errno("close attribute");
}

void remove_channel() {
  delete channel;
  unlink(caught_stdout_path.c_str());
}

void make_channel() {
  const std::string parent = scratch_parent();
  channel = new ScratchChannel(parent);
  caught_stdout_path = parent + "/dutyport-fuzz-stdout.XXXXXX";
  const int caught_fd = mkstemp(caught_stdout_path.data());
  if (caught_fd < 0) fail_errno("mkstemp");
  if (close(caught_fd) != 0) fail_errno("close");
  if (std::freopen(caught_stdout_path.c_str(), "w+", stdout) == nullptr) fail_errno("freopen");
  std::atexit(remove_channel);
}

// What the getters printed since the last call.
std::string take_output() {
  if (std::fflush(stdout) != 0) fail_errno("fflush");
  const long length = std::ftell(stdout);
  if (length < 0) fail_errno("ftell");
  std::string printed(static_cast<std::size_t>(length), '\0');
  if (pread(fileno(stdout), printed.data(), printed.size(), 0) != length) fail_errno("pread");
  if (ftruncate(fileno(stdout), 0) != 0) fail_errno("ftruncate");
  std::rewind(stdout);
  return printed;
}

bool is_blank(char c) { return c != '\0' && std::strchr(" \t\n\v\f\r", c) != nullptr; }

// "%u" matches what strtoul takes in base 10; the value is stored cut to 32 bits.
std::optional<uint32_t> expected_unsigned(const std::string &text) {
  char *end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 10);
  if (end == text.c_str()) return std::nullopt;
  return static_cast<uint32_t>(value);
}

std::optional<std::string> expected_word(const std::string &text) {
  std::size_t start = 0;
  while (start < text.size() && is_blank(text[start])) ++start;
  std::size_t end = start;
  while (end < text.size() && !is_blank(text[end])) ++end;
  if (end == start) return std::nullopt;
  return text.substr(start, end - start);
}

void expect_diagnostic(bool failed, const char *attribute, const char *what,
                       const std::string &text) {
  const std::string printed = take_output();
  const std::string line =
      failed ? "LinuxDutyport: " + channel->path(attribute) + " Unable to " + what + "\n" : "";
  if (printed != line) fail("wrong diagnostic output", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  if (channel == nullptr) make_channel();
  for (const char *attribute : {"enable", "period", "polarity"}) {
    write_attribute(channel->path(attribute), data, size);
  }
  // The scan sees the first page, as a zero-terminated text.
  std::string text(reinterpret_cast<const char *>(data), size < kPageSize ? size : kPageSize);
  text.resize(std::strlen(text.c_str()));

  const std::optional<uint32_t> number = expected_unsigned(text);
  const bool enabled = channel->port().is_enabled();
  if (enabled != (number.has_value() && *number != 0)) fail("is_enabled", text);
  expect_diagnostic(!number, "enable", "get status", text);

  const uint32_t period = channel->port().get_period();
  if (period != number.value_or(0)) fail("get_period", text);
  expect_diagnostic(!number, "period", "get period", text);

  const uint32_t freq = channel->port().get_freq();
  if (freq != (period == 0 ? 0 : UINT32_C(1000000000) / period)) fail("get_freq", text);
  expect_diagnostic(!number, "period", "get period", text);

  const std::optional<std::string> word = expected_word(text);
  const Dutyport_Base::Polarity polarity = channel->port().get_polarity();
  const bool normal = !word || *word == "normal";
  if (polarity != (normal ? Dutyport_Base::NORMAL : Dutyport_Base::INVERSE)) {
    fail("get_polarity", text);
  }
  expect_diagnostic(!word, "polarity", "get polarity", text);
  return 0;
}
