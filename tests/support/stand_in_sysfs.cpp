// SPDX-License-Identifier: MIT
#include "stand_in_sysfs.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/types.h>
#include <unistd.h>

namespace pwm_testing {

namespace {

// Writes text to a file of /proc in one call; fills in why when it cannot.
bool write_proc_file(const char *path, const std::string &text, std::string &why_not) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    why_not = std::string("cannot open ") + path + ": " + std::strerror(errno);
    return false;
  }
  const ssize_t written = write(fd, text.data(), text.size());
  const int write_errno = errno;
  const bool closed = close(fd) == 0;
  if (written != static_cast<ssize_t>(text.size()) || !closed) {
    why_not = std::string("cannot write ") + path + ": " +
              std::strerror(written < 0 ? write_errno : errno);
    return false;
  }
  return true;
}

// An ordinary user becomes root of a user namespace of its own, which may
// mount a tmpfs in a mount namespace it owns; the machine is untouched.
bool enter_user_namespace(std::string &why_not) {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (unshare(CLONE_NEWUSER) != 0) {
    why_not = std::string("not root, and this machine gives no user namespace to mount a ") +
              "stand-in /sys/class in: " + std::strerror(errno);
    return false;
  }
  // The kernel takes a group map from an unprivileged user only once the
  // namespace has given up setgroups.
  return write_proc_file("/proc/self/setgroups", "deny", why_not) &&
         write_proc_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1", why_not) &&
         write_proc_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1", why_not);
}

// A mount namespace of the process's own, whose mounts reach nowhere else.
bool enter_private_mounts(std::string &why_not) {
  if (unshare(CLONE_NEWNS) != 0) {
    why_not = std::string("cannot unshare the mount namespace: ") + std::strerror(errno);
    return false;
  }
  // Without this a mount below could propagate to the machine's own tree.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    why_not = std::string("cannot make the mounts private: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

std::string chip_dir(unsigned chip) { return kPwmClass + "/pwmchip" + std::to_string(chip); }

std::string channel_dir(unsigned chip, unsigned channel) {
  return chip_dir(chip) + "/pwm" + std::to_string(channel);
}

void put(const std::string &path, const std::string &text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  if (!file.flush()) throw std::runtime_error("cannot write " + path);
}

std::string text(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool enter_private_sysfs(std::string &why_not) {
  if (geteuid() != 0 && !enter_user_namespace(why_not)) return false;
  if (!enter_private_mounts(why_not)) return false;
  if (mount("pwm-test", "/sys/class", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
    why_not = std::string("cannot mount a tmpfs on /sys/class: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool enter_private_dev(std::string &why_not) {
  if (geteuid() != 0) {
    why_not = "needs root to mount a stand-in /dev in a private mount namespace";
    return false;
  }
  if (!enter_private_mounts(why_not)) return false;
  if (mount("pwm-test", "/dev", "tmpfs", MS_NOSUID, "mode=0755") != 0) {
    why_not = std::string("cannot mount a tmpfs on /dev: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace pwm_testing
