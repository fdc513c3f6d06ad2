#include "scratch_channel.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

const char *const kAttributes[] = {"export", "polarity", "enable", "duty_cycle", "period"};

[[noreturn]] void die(const char *what) {
  std::fprintf(stderr, "scratch channel: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

std::string make_folder() {
  std::string pattern = "/dev/shm/dutyport-bench.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) die("mkdtemp in /dev/shm");
  return pattern;
}

void make_empty_file(const std::string &path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) die(path.c_str());
  if (close(fd) != 0) die(path.c_str());
}

char *heap_path(const std::string &folder, const char *attribute) {
  char *path = strdup((folder + "/" + attribute).c_str());
  if (path == nullptr) die("strdup");
  return path;
}

}  // namespace

ScratchChannel::ScratchChannel() : folder_(make_folder()), duty_path_(folder_ + "/duty_cycle") {
  for (const char *attribute : kAttributes) make_empty_file(folder_ + "/" + attribute);
  port_ = new Dutyport_Base(heap_path(folder_, "export"), heap_path(folder_, "polarity"),
                            heap_path(folder_, "enable"), heap_path(folder_, "duty_cycle"),
                            heap_path(folder_, "period"), 0);
}

ScratchChannel::~ScratchChannel() {
  delete port_;
  for (const char *attribute : kAttributes) unlink((folder_ + "/" + attribute).c_str());
  rmdir(folder_.c_str());
}

bool write_duty_by_path(const char *duty_path, uint32_t duty_ns) {
  char digits[16];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, duty_ns);
  const std::size_t length = static_cast<std::size_t>(end.ptr - digits);
  const int fd = open(duty_path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = write(fd, digits, length) == static_cast<ssize_t>(length);
  return close(fd) == 0 && written;
}
