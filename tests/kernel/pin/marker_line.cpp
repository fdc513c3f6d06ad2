// SPDX-License-Identifier: MIT
#include "marker_line.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

std::string system_error(const std::string &what) { return what + ": " + std::strerror(errno); }

}  // namespace

MarkerLine::MarkerLine(const std::string &chip_path, unsigned line) {
  const int chip_fd = open(chip_path.c_str(), O_RDWR | O_CLOEXEC);
  if (chip_fd < 0) {
    error_ = system_error("open " + chip_path);
    return;
  }
  gpiochip_info info{};
  if (ioctl(chip_fd, GPIO_GET_CHIPINFO_IOCTL, &info) < 0) {
    error_ = system_error("chip info of " + chip_path);
    close(chip_fd);
    return;
  }
  chip_label_.assign(info.label, strnlen(info.label, sizeof info.label));

  gpio_v2_line_request request{};
  request.offsets[0] = line;
  request.num_lines = 1;
  request.config.flags = GPIO_V2_LINE_FLAG_OUTPUT;
  std::strncpy(request.consumer, "phase-marker", sizeof request.consumer - 1);
  if (ioctl(chip_fd, GPIO_V2_GET_LINE_IOCTL, &request) < 0) {
    error_ = system_error("request of line " + std::to_string(line) + " on " + chip_path);
  } else {
    line_fd_ = request.fd;
  }
  // The line stays requested through its own descriptor.
  close(chip_fd);
}

MarkerLine::~MarkerLine() {
  if (line_fd_ >= 0) close(line_fd_);
}

bool MarkerLine::set(bool high) {
  gpio_v2_line_values values{};
  values.mask = 1;
  values.bits = high ? 1 : 0;
  if (ioctl(line_fd_, GPIO_V2_LINE_SET_VALUES_IOCTL, &values) < 0) {
    error_ = system_error("setting the marker line");
    return false;
  }
  return true;
}
