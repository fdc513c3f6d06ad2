// SPDX-License-Identifier: MIT
#include "pwm_tree.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_util.h"
#include "pwm_class.h"

namespace dutyport_tool {

namespace {

// The N of a name PREFIXN written as the kernel writes numbers.
bool numbered(const char *name, const char *prefix, unsigned &number) {
  const std::size_t prefix_length = std::strlen(prefix);
  if (std::strncmp(name, prefix, prefix_length) != 0) return false;
  const char *digits = name + prefix_length;
  if (*digits == '\0' || (digits[0] == '0' && digits[1] != '\0')) return false;
  unsigned long value = 0;
  for (const char *digit = digits; *digit != '\0'; ++digit) {
    if (*digit < '0' || *digit > '9') return false;
    value = value * 10 + static_cast<unsigned long>(*digit - '0');
    if (value > UINT_MAX / 10) return false;
  }
  number = static_cast<unsigned>(value);
  return true;
}

// The numbers of the entries PREFIXN of a folder, in order; false when it
// could not be read to its end.
bool numbered_entries(const std::string &folder, const char *prefix,
                      std::vector<unsigned> &numbers) {
  DIR *listing = opendir(folder.c_str());
  if (listing == nullptr) return false;
  bool complete = true;
  for (;;) {
    errno = 0;
    const dirent *entry = readdir(listing);
    if (entry == nullptr) {
      complete = errno == 0;
      break;
    }
    unsigned number = 0;
    if (numbered(entry->d_name, prefix, number)) numbers.push_back(number);
  }
  if (closedir(listing) != 0) complete = false;
  std::sort(numbers.begin(), numbers.end());
  return complete;
}

std::string device_name(const std::string &chip_folder) {
  char target[PATH_MAX + 1];
  const std::string link = chip_folder + "/device";
  const ssize_t got = readlink(link.c_str(), target, sizeof target);
  if (got < 0 || static_cast<std::size_t>(got) == sizeof target) return "";
  target[got] = '\0';
  const char *slash = std::strrchr(target, '/');
  return slash != nullptr ? slash + 1 : target;
}

bool read_number(const std::string &path, uint32_t &value, std::string &error) {
  unsigned number = 0;
  if (read_file(path.c_str(), "%u", &number) != 1) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  value = number;
  return true;
}

bool is_folder(const std::string &path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

std::string class_path() { return dutyport_internal::kPwmClassPath; }

std::string chip_path(unsigned chip) { return class_path() + "/pwmchip" + std::to_string(chip); }

std::string channel_path(unsigned chip, unsigned channel) {
  return chip_path(chip) + "/pwm" + std::to_string(channel);
}

bool read_chip(unsigned chip, Chip &found, std::string &error) {
  const std::string folder = chip_path(chip);
  if (!is_folder(folder)) {
    error = "no " + folder;
    return false;
  }
  found.number = chip;
  found.device = device_name(folder);
  return read_number(folder + "/npwm", found.npwm, error);
}

bool list_chips(std::vector<Chip> &chips, bool &missing, std::string &error) {
  missing = !is_folder(class_path());
  std::vector<unsigned> numbers;
  if (missing || !numbered_entries(class_path(), "pwmchip", numbers)) {
    error = "cannot list " + class_path() + ": " + std::strerror(errno);
    return false;
  }
  for (const unsigned number : numbers) {
    Chip chip;
    if (!read_chip(number, chip, error)) return false;
    chips.push_back(chip);
  }
  return true;
}

std::vector<unsigned> exported_channels(unsigned chip) {
  std::vector<unsigned> channels;
  (void)numbered_entries(chip_path(chip), "pwm", channels);
  return channels;
}

bool is_exported(unsigned chip, unsigned channel) { return is_folder(channel_path(chip, channel)); }

bool read_channel(unsigned chip, unsigned channel, ChannelState &state, std::string &error) {
  const std::string folder = channel_path(chip, channel) + "/";
  uint32_t enabled = 0;
  if (!read_number(folder + "period", state.period_ns, error) ||
      !read_number(folder + "duty_cycle", state.duty_cycle_ns, error) ||
      !read_number(folder + "enable", enabled, error)) {
    return false;
  }
  state.enabled = enabled != 0;
  char polarity[16] = {};
  if (read_file((folder + "polarity").c_str(), "%15s", polarity) != 1) {
    error = "cannot read " + folder + "polarity: " + std::strerror(errno);
    return false;
  }
  state.inversed = std::strcmp(polarity, "inversed") == 0;
  return true;
}

}  // namespace dutyport_tool
