// SPDX-License-Identifier: MIT
// A stand-in /sys/class/pwm: a tmpfs on /sys/class inside a mount namespace
// of the calling process's own (for an ordinary user, inside a user
// namespace of its own as well), so the machine's sysfs is never touched.
// CTest runs every test in a process of its own, so the namespaces end with
// the test; programs the test starts inherit them.
#pragma once

#include <string>

namespace pwm_testing {

inline const std::string kPwmClass = "/sys/class/pwm";

std::string chip_dir(unsigned chip);
std::string channel_dir(unsigned chip, unsigned channel);

// A file of the stand-in tree holding exactly text; throws when it cannot.
void put(const std::string &path, const std::string &text);
// What the file holds; empty when it cannot be read.
std::string text(const std::string &path);

// Enters the namespaces and mounts the tmpfs; false, with the reason in
// why_not, where this machine cannot.
bool enter_private_sysfs(std::string &why_not);

// The same for a stand-in /dev, as root only: a tmpfs on /dev without
// nodev, so that device nodes made there open (a user namespace's root
// could make none).
bool enter_private_dev(std::string &why_not);

}  // namespace pwm_testing
