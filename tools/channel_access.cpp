// SPDX-License-Identifier: MIT
#include "channel_access.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "messages.h"
#include "pwm_tree.h"

namespace dutyport_tool {

namespace {

// Where udev hands a new channel to a group, its files appear before their
// permissions are set; the library waits 1 s for that, and so does this.
int access_checks = 11;
constexpr long kAccessPauseNs = 100L * 1000 * 1000;

// Writes the channel's number to the chip's attribute; errno tells why not.
bool write_number(const std::string &path, unsigned channel) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const std::string digits = std::to_string(channel);
  const bool written =
      write(fd, digits.data(), digits.size()) == static_cast<ssize_t>(digits.size());
  const int write_errno = errno;
  if (close(fd) != 0 && written) return false;
  errno = write_errno;
  return written;
}

int export_refused(const Target &target, const std::string &path, int error) {
  if (error == EBUSY) {
    return failed(channel_name(target) +
                  " is held by a kernel driver (EBUSY): a device that uses it (in the device "
                  "tree, or a driver such as pwm-fan or pwm-backlight) must let it go first");
  }
  if (error == EACCES || error == EPERM) {
    return failed("no permission to write " + path + ": " + permission_advice());
  }
  return failed("the kernel refused to export " + channel_name(target) + " through " + path + ": " +
                std::strerror(error));
}

int wait_for_attributes(const Target &target) {
  const std::string duty_path = channel_path(target.chip, target.channel) + "/duty_cycle";
  for (int check = 0; check < access_checks; ++check) {
    if (check > 0) {
      const timespec pause{0, kAccessPauseNs};
      nanosleep(&pause, nullptr);
    }
    if (access(duty_path.c_str(), R_OK | W_OK) == 0) return kDone;
    if (errno != EACCES && errno != ENOENT) break;
  }
  if (errno == EACCES)
    return failed("no permission to write " + duty_path + ": " + permission_advice());
  return failed("cannot use " + duty_path + ": " + std::strerror(errno));
}

}  // namespace

void set_attribute_wait(int tenths) { access_checks = tenths + 1; }

int make_available(const Target &target) {
  if (!is_exported(target.chip, target.channel)) {
    const std::string path = chip_path(target.chip) + "/export";
    if (!write_number(path, target.channel)) return export_refused(target, path, errno);
  }
  return wait_for_attributes(target);
}

int give_back(const Target &target) {
  if (!is_exported(target.chip, target.channel)) return kDone;
  const std::string path = chip_path(target.chip) + "/unexport";
  if (write_number(path, target.channel)) return kDone;
  const int error = errno;
  if (error == EACCES || error == EPERM) {
    return failed("no permission to write " + path + ": " + permission_advice());
  }
  return failed("the kernel refused to unexport " + channel_name(target) + ": " +
                std::strerror(error));
}

}  // namespace dutyport_tool
