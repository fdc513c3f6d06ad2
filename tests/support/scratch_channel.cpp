// SPDX-License-Identifier: MIT
#include "scratch_channel.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

const char *const kAttributes[] = {"export", "polarity", "enable", "duty_cycle", "period"};

[[noreturn]] void die(const std::string &what) {
  std::fprintf(stderr, "scratch channel: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

std::string make_folder(const std::string &parent_folder) {
  std::string pattern = parent_folder + "/dutyport-scratch.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) die("mkdtemp in " + parent_folder);
  return pattern;
}

void make_empty_file(const std::string &path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) die(path);
  if (close(fd) != 0) die(path);
}

char *heap_text(const std::string &text) {
  char *copy = strdup(text.c_str());
  if (copy == nullptr) die("strdup");
  return copy;
}

}  // namespace

ScratchChannel::ScratchChannel(const std::string &parent_folder)
    : folder_(make_folder(parent_folder)) {
  for (const char *attribute : kAttributes) make_empty_file(path(attribute));
  port_ = new Dutyport_Base(heap_text(path("export")), heap_text(path("polarity")),
                            heap_text(path("enable")), heap_text(path("duty_cycle")),
                            heap_text(path("period")), 0);
}

ScratchChannel::~ScratchChannel() {
  delete port_;
  for (const char *attribute : kAttributes) unlink(path(attribute).c_str());
  rmdir(folder_.c_str());
}
