// SPDX-License-Identifier: MIT
// private_sysfs_run PROGRAM ARGUMENT...: runs PROGRAM in a mount namespace
// of its own with a tmpfs on /sys/class (for an ordinary user, in a user
// namespace of its own as well), where the Python tests build a stand-in
// PWM class; the machine's sysfs is never touched. Exits 77, which CTest
// counts as skipped, where the machine gives no such namespace.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "stand_in_sysfs.h"

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: private_sysfs_run PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  // Inside the namespaces an ordinary user is root too; the tests that
  // become user nobody need to know who started them.
  if (setenv("BOARDKIT_ROOT_OUTSIDE", geteuid() == 0 ? "1" : "0", 1) != 0) {
    std::fprintf(stderr, "private_sysfs_run: cannot set the environment: %s\n",
                 std::strerror(errno));
    return 127;
  }
  std::string why_not;
  if (!pwm_testing::enter_private_sysfs(why_not)) {
    std::printf("skipped: %s\n", why_not.c_str());
    return 77;
  }
  execv(argv[1], argv + 1);
  std::fprintf(stderr, "private_sysfs_run: cannot run %s: %s\n", argv[1], std::strerror(errno));
  return 127;
}
