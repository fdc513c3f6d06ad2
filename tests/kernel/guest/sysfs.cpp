// SPDX-License-Identifier: MIT
#include "sysfs.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sysfs {

std::string channel_path(unsigned channel, const std::string &attribute) {
  std::string folder = "/sys/class/pwm/pwmchip0/pwm" + std::to_string(channel);
  return attribute.empty() ? folder : folder + "/" + attribute;
}

std::string export_path() { return "/sys/class/pwm/pwmchip0/export"; }

std::string driver_parameter_path(const std::string &name) {
  return "/sys/module/pwm_sim/parameters/" + name;
}

bool exists(const std::string &path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

std::string read_value(const std::string &path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string("unreadable: ") + std::strerror(errno);
  char text[4096];
  const ssize_t got = read(fd, text, sizeof text);
  const int read_error = errno;
  close(fd);
  if (got < 0) return std::string("unreadable: ") + std::strerror(read_error);
  std::string value(text, static_cast<std::size_t>(got));
  return value.substr(0, value.find('\n'));
}

int write_value(const std::string &path, const std::string &text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  const ssize_t written = write(fd, text.data(), text.size());
  const int write_error = errno;
  if (close(fd) != 0 && written >= 0) return errno;
  if (written < 0) return write_error;
  return static_cast<std::size_t>(written) == text.size() ? 0 : EIO;
}

std::string channel_value(unsigned channel, const std::string &attribute) {
  return read_value(channel_path(channel, attribute));
}

}  // namespace sysfs
