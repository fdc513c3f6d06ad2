// SPDX-License-Identifier: MIT
#include "guest_chip.h"

#include <sys/stat.h>

#include <cstdlib>

#include "Dutyport.h"
#include "identity.h"
#include "sysfs.h"

std::string Chip::channel(unsigned channel, const std::string &attribute) const {
  const std::string path = folder + "/pwm" + std::to_string(channel);
  return attribute.empty() ? path : path + "/" + attribute;
}

Chip chip_named(const char *name) {
  const int number = Dutyport::find_chip(name);
  if (number < 0) return Chip{0, ""};
  const auto unsigned_number = static_cast<unsigned>(number);
  return Chip{unsigned_number, "/sys/class/pwm/pwmchip" + std::to_string(unsigned_number)};
}

bool run_command(const std::string &command) { return std::system(command.c_str()) == 0; }

bool settle() { return run_command("udevadm settle --timeout=30"); }

bool unexport(const Chip &chip, unsigned channel) {
  return sysfs::write_value(chip.folder + "/unexport", std::to_string(channel)) == 0;
}

bool given_to_group(const std::string &path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && status.st_gid == kPwmGroup &&
         (status.st_mode & S_IWGRP) != 0;
}

bool left_to_root(const std::string &path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && status.st_gid == 0;
}

std::string refused_line(const Chip &chip, unsigned channel, const char *why) {
  return "LinuxDutyport:Unable to open file " + chip.channel(channel, "duty_cycle") + ": " + why +
         "\n";
}
