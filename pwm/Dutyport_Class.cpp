// SPDX-License-Identifier: MIT
#include "Dutyport_Class.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "channel_wait.h"
#include "class_listing.h"
#include "diagnostic.h"
#include "file_util.h"
#include "pwm_chardev.h"
#include "pwm_class.h"

using dutyport_internal::Channel_Wait;
using dutyport_internal::formatted;

namespace dutyport {

namespace {

// errno says why not: ENOTDIR for something other than a folder.
bool is_folder(const std::string &path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return false;
  if (S_ISDIR(status.st_mode)) return true;
  errno = ENOTDIR;
  return false;
}

Dutyport_Error error_at(int number, const std::string &path, const std::string &text) {
  return Dutyport_Error{number, text, path};
}

// The last part of the target of the entry's device link (the entry taken
// from class_fd); "" when there is none or it cannot be read whole.
std::string device_of(int class_fd, const char *entry_name) {
  const std::string link_path = std::string(entry_name) + "/device";
  // Room for the longest target a link can hold, and one byte to spare that
  // would show a longer one.
  char target[PATH_MAX + 1];
  const ssize_t got = readlinkat(class_fd, link_path.c_str(), target, sizeof target);
  if (got < 0 || static_cast<std::size_t>(got) == sizeof target) return "";
  target[got] = '\0';
  const char *slash = std::strrchr(target, '/');
  return slash != nullptr ? slash + 1 : target;
}

// By the entry's own name, which a number stopped at its bound would not
// give back.
void read_npwm(Chip &chip) {
  const std::string path = class_path() + "/" + chip.name + "/npwm";
  unsigned npwm = 0;
  if (read_file(path.c_str(), "%u", &npwm) < 0) {
    const int number = errno;
    chip.error = error_at(number, path, path + " Unable to get npwm: " + std::strerror(number));
    return;
  }
  chip.npwm = npwm;
}

Dutyport_Error read_number(const std::string &folder, const char *attribute, uint32_t &value) {
  const std::string path = folder + attribute;
  unsigned number = 0;
  if (read_file(path.c_str(), "%u", &number) < 0) {
    const int error = errno;
    return error_at(error, path,
                    path + " Unable to get " + attribute + ": " + std::strerror(error));
  }
  value = number;
  return {};
}

// Gives visit each entry of listing, then closes it; the errno of a read
// or close that failed, 0 when both worked. errno is cleared before each
// read, as readdir leaves it alone at the end of the listing.
template <class Visit>
int visit_entries(DIR *listing, const Visit &visit) {
  int error = 0;
  for (;;) {
    errno = 0;
    const dirent *entry = readdir(listing);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    visit(*entry);
  }
  if (closedir(listing) != 0 && error == 0) error = errno;
  return error;
}

}  // namespace

std::string class_path() { return dutyport_internal::kPwmClassPath; }

std::string chip_path(unsigned chip) { return class_path() + "/pwmchip" + std::to_string(chip); }

std::string channel_path(unsigned chip, unsigned channel) {
  return chip_path(chip) + "/pwm" + std::to_string(channel);
}

std::string char_device_path(unsigned chip) {
  return std::string(dutyport_internal::kPwmDevPath) + "/pwmchip" + std::to_string(chip);
}

bool entry_number(const char *entry_name, const char *prefix, unsigned &number) {
  const std::size_t prefix_length = std::strlen(prefix);
  if (std::strncmp(entry_name, prefix, prefix_length) != 0) return false;
  const char *digits = entry_name + prefix_length;
  if (*digits == '\0' || (digits[0] == '0' && digits[1] != '\0')) return false;
  // 64 bits, whatever a long is here: past 32 bits the number stops growing.
  uint64_t value = 0;
  for (const char *digit = digits; *digit != '\0'; ++digit) {
    if (*digit < '0' || *digit > '9') return false;
    if (value <= UINT32_MAX) value = value * 10 + static_cast<uint64_t>(*digit - '0');
  }
  number = value > UINT32_MAX ? UINT32_MAX : static_cast<unsigned>(value);
  return true;
}

}  // namespace dutyport

namespace dutyport_internal {

Dutyport_Error list_chips(std::vector<dutyport::Chip> &chips, bool with_npwm) {
  const std::string folder = dutyport::class_path();
  DIR *listing = opendir(folder.c_str());
  if (listing == nullptr) {
    const int error = errno;
    return dutyport::error_at(error, folder, folder + " Unable to list chips");
  }
  std::vector<dutyport::Chip> found;
  const int error = dutyport::visit_entries(listing, [&](const dirent &entry) {
    dutyport::Chip chip;
    if (!dutyport::entry_number(entry.d_name, "pwmchip", chip.number)) return;
    chip.name = entry.d_name;
    chip.device = dutyport::device_of(dirfd(listing), entry.d_name);
    found.push_back(std::move(chip));
  });
  if (error != 0) return dutyport::error_at(error, folder, folder + " Unable to list chips");
  std::sort(found.begin(), found.end(), [](const dutyport::Chip &a, const dutyport::Chip &b) {
    return a.number != b.number ? a.number < b.number : a.name < b.name;
  });
  if (with_npwm) {
    // The kernel numbers chips with an int: an entry numbered past 32 bits
    // is none of its chips, and only find_chip's line names it (above 255).
    found.erase(
        std::remove_if(found.begin(), found.end(),
                       [](const dutyport::Chip &chip) { return chip.number == UINT32_MAX; }),
        found.end());
    for (dutyport::Chip &chip : found) dutyport::read_npwm(chip);
  }
  chips = std::move(found);
  return {};
}

}  // namespace dutyport_internal

namespace dutyport {

Dutyport_Error list_chips(std::vector<Chip> &chips) {
  return dutyport_internal::list_chips(chips, true);
}

Dutyport_Error read_chip(unsigned number, Chip &chip) {
  const std::string folder = chip_path(number);
  if (!is_folder(folder)) {
    const int error = errno;
    return error_at(error, folder, folder + " No such chip: " + std::strerror(error));
  }
  chip = Chip{};
  chip.number = number;
  chip.name = "pwmchip" + std::to_string(number);
  chip.device = device_of(AT_FDCWD, folder.c_str());
  read_npwm(chip);
  return chip.error;
}

Dutyport_Error match_device(const std::vector<Chip> &chips, const char *device_name,
                            unsigned &number) {
  const std::string folder = class_path();
  if (device_name == nullptr || *device_name == '\0') {
    return error_at(EINVAL, "", folder + " No device name given");
  }
  const Chip *match = nullptr;
  int count = 0;
  for (const Chip &chip : chips) {
    if (chip.device != device_name) continue;
    ++count;
    match = &chip;
  }
  if (count == 0)
    return error_at(ENODEV, "", formatted("%s No chip of device %s", folder.c_str(), device_name));
  if (count > 1) {
    return error_at(ENOTUNIQ, "",
                    formatted("%s More than one chip of device %s", folder.c_str(), device_name));
  }
  if (match->number > kHighestNumber) {
    const std::string entry = folder + "/" + match->name;
    return error_at(ERANGE, entry,
                    formatted("%s Chip number of device %s above 255", entry.c_str(), device_name));
  }
  number = match->number;
  return {};
}

Dutyport_Error find_chip(const char *device_name, unsigned &number) {
  if (device_name == nullptr || *device_name == '\0') {
    std::vector<Chip> none;
    return match_device(none, device_name, number);
  }
  std::vector<Chip> chips;
  Dutyport_Error listed = dutyport_internal::list_chips(chips, false);
  if (listed) return listed;
  return match_device(chips, device_name, number);
}

bool has_char_device(unsigned chip) {
  struct stat status {};
  return stat(char_device_path(chip).c_str(), &status) == 0 && S_ISCHR(status.st_mode);
}

bool is_exported(unsigned chip, unsigned channel) { return is_folder(channel_path(chip, channel)); }

Dutyport_Error exported_channels(unsigned chip, std::vector<unsigned> &channels) {
  const std::string folder = chip_path(chip);
  DIR *listing = opendir(folder.c_str());
  if (listing == nullptr) {
    const int error = errno;
    return error_at(error, folder, folder + " Unable to list channels: " + std::strerror(error));
  }
  std::vector<unsigned> found;
  const int error = visit_entries(listing, [&found](const dirent &entry) {
    unsigned number = 0;
    if (entry_number(entry.d_name, "pwm", number)) found.push_back(number);
  });
  std::sort(found.begin(), found.end());
  channels = std::move(found);
  if (error != 0) {
    return error_at(error, folder, folder + " Unable to list channels: " + std::strerror(error));
  }
  return {};
}

Dutyport_Error read_channel(unsigned chip, unsigned channel, Channel_State &state) {
  state = Channel_State{};
  const std::string folder = channel_path(chip, channel) + "/";
  if (!is_exported(chip, channel)) return {};
  state.exported = true;
  uint32_t enabled = 0;
  Dutyport_Error error = read_number(folder, "period", state.period_ns);
  if (!error) error = read_number(folder, "duty_cycle", state.duty_cycle_ns);
  if (!error) error = read_number(folder, "enable", enabled);
  if (error) return error;
  state.enabled = enabled != 0;
  const std::string path = folder + "polarity";
  char polarity[16] = {};
  if (read_file(path.c_str(), "%15s", polarity) < 0) {
    const int number = errno;
    return error_at(number, path, path + " Unable to get polarity: " + std::strerror(number));
  }
  state.inversed = std::strcmp(polarity, "inversed") == 0;
  return {};
}

bool uses_char_device(unsigned chip, unsigned channel) {
  return chip <= kHighestNumber && has_char_device(chip) && !is_exported(chip, channel);
}

namespace {

Dutyport_Error export_refused(unsigned channel, const std::string &path, int error) {
  return error_at(
      error, path,
      formatted("%s Unable to export channel %u: %s", path.c_str(), channel, std::strerror(error)));
}

// The channel's folder after an export refused with EBUSY: another
// program's export of it may be under way.
Dutyport_Error wait_for_folder(unsigned chip, unsigned channel, const std::string &export_path,
                               Channel_Wait &wait) {
  while (!is_exported(chip, channel)) {
    if (!wait.pause()) {
      return error_at(EBUSY, export_path,
                      formatted("%s Channel %u held elsewhere: export refused (EBUSY) and no "
                                "channel folder came, so a kernel driver or a program through "
                                "%s holds it",
                                export_path.c_str(), channel, char_device_path(chip).c_str()));
    }
  }
  return {};
}

// Waits while the file is refused (udev's rule not yet run) or missing
// (the kernel makes a new channel's files one after another, and another
// program's export may have made only the folder yet); 0 or the errno.
int wait_until_usable(const std::string &path, int access_mode, Channel_Wait &wait) {
  for (;;) {
    if (faccessat(AT_FDCWD, path.c_str(), access_mode, AT_EACCESS) == 0) return 0;
    const int error = errno;
    if ((error != EACCES && error != ENOENT) || !wait.pause()) return error;
  }
}

// The duty cycle must be readable and writable; the other attributes are
// waited for as well, and left to the operation that writes them when the
// bound is reached, as the constructor leaves them.
Dutyport_Error wait_for_attributes(unsigned chip, unsigned channel, Channel_Wait &wait) {
  const std::string folder = channel_path(chip, channel) + "/";
  const std::string duty_path = folder + "duty_cycle";
  const int error = wait_until_usable(duty_path, R_OK | W_OK, wait);
  if (error != 0) {
    return error_at(error, duty_path, duty_path + " Unable to use: " + std::strerror(error));
  }
  for (const char *attribute : {"period", "enable", "polarity"}) {
    (void)wait_until_usable(folder + attribute, R_OK | W_OK, wait);
  }
  return {};
}

}  // namespace

Dutyport_Error export_channel(unsigned chip, unsigned channel) {
  Channel_Wait wait;
  if (!is_exported(chip, channel)) {
    const std::string path = chip_path(chip) + "/export";
    const int error = dutyport_internal::write_number(path.c_str(), channel);
    if (error == EBUSY) {
      Dutyport_Error appeared = wait_for_folder(chip, channel, path, wait);
      if (appeared) return appeared;
    } else if (error != 0) {
      return export_refused(channel, path, error);
    }
  }
  return wait_for_attributes(chip, channel, wait);
}

Dutyport_Error unexport_channel(unsigned chip, unsigned channel) {
  if (!is_exported(chip, channel)) return {};
  const std::string path = chip_path(chip) + "/unexport";
  const int error = dutyport_internal::write_number(path.c_str(), channel);
  if (error == 0) return {};
  return error_at(error, path,
                  formatted("%s Unable to unexport channel %u: %s", path.c_str(), channel,
                            std::strerror(error)));
}

}  // namespace dutyport
