// SPDX-License-Identifier: MIT
#include "Dutyport.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <unistd.h>

#include "diagnostic.h"
#include "pwm_class.h"

using dutyport_internal::kPwmClassPath;
using dutyport_internal::say;

namespace {

constexpr char kChipPrefix[] = "pwmchip";
constexpr unsigned long kHighestChip = 255;

// The N of an entry named pwmchipN, with N written as the kernel writes it
// (digits alone, no leading zero), so that the paths built from N name this
// very entry. A number past the highest chip stops growing there.
bool chip_number(const char *entry_name, unsigned long &number) {
  const std::size_t prefix_length = sizeof kChipPrefix - 1;
  if (std::strncmp(entry_name, kChipPrefix, prefix_length) != 0) return false;
  const char *digits = entry_name + prefix_length;
  if (*digits == '\0' || (digits[0] == '0' && digits[1] != '\0')) return false;
  number = 0;
  for (const char *digit = digits; *digit != '\0'; ++digit) {
    if (*digit < '0' || *digit > '9') return false;
    if (number <= kHighestChip) number = number * 10 + static_cast<unsigned long>(*digit - '0');
  }
  return true;
}

// Whether the entry's device link ends in a part named device_name. A link
// that cannot be read whole matches nothing.
bool device_is(int class_fd, const char *entry_name, const char *device_name) {
  char link_path[NAME_MAX + sizeof "/device"];
  const int length = std::snprintf(link_path, sizeof link_path, "%s/device", entry_name);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof link_path) return false;
  // Room for the longest target a link can hold, and one byte to spare that
  // would show a longer one.
  char target[PATH_MAX + 1];
  const ssize_t got = readlinkat(class_fd, link_path, target, sizeof target);
  if (got < 0 || static_cast<std::size_t>(got) == sizeof target) return false;
  target[got] = '\0';
  const char *slash = std::strrchr(target, '/');
  return std::strcmp(slash != nullptr ? slash + 1 : target, device_name) == 0;
}

struct Matches {
  int count = 0;
  unsigned long number = 0;
  char entry_name[NAME_MAX + 1] = {};
};

// Goes through the whole listing; false when it could not be read to its end.
bool list_matches(DIR *pwm_class, const char *device_name, Matches &matches) {
  for (;;) {
    errno = 0;
    const dirent *entry = readdir(pwm_class);
    if (entry == nullptr) return errno == 0;
    unsigned long number = 0;
    if (!chip_number(entry->d_name, number) ||
        !device_is(dirfd(pwm_class), entry->d_name, device_name)) {
      continue;
    }
    ++matches.count;
    matches.number = number;
    std::snprintf(matches.entry_name, sizeof matches.entry_name, "%s", entry->d_name);
  }
}

}  // namespace

int Dutyport::find_chip(const char *device_name) {
  if (device_name == nullptr || *device_name == '\0') {
    say("%s No device name given", kPwmClassPath);
    return -1;
  }
  DIR *pwm_class = opendir(kPwmClassPath);
  if (pwm_class == nullptr) {
    say("%s Unable to list chips", kPwmClassPath);
    return -1;
  }
  Matches matches;
  const bool listed = list_matches(pwm_class, device_name, matches);
  if (closedir(pwm_class) != 0 || !listed) {
    say("%s Unable to list chips", kPwmClassPath);
    return -1;
  }
  if (matches.count == 0) {
    say("%s No chip of device %s", kPwmClassPath, device_name);
    return -1;
  }
  if (matches.count > 1) {
    say("%s More than one chip of device %s", kPwmClassPath, device_name);
    return -1;
  }
  if (matches.number > kHighestChip) {
    say("%s/%s Chip number of device %s above 255", kPwmClassPath, matches.entry_name, device_name);
    return -1;
  }
  return static_cast<int>(matches.number);
}
