// SPDX-License-Identifier: MIT
// dutyport apply: the settings files' requests, each what follows
// `dutyport set` on one line. Every line is read and checked before any is
// applied, so that a typo in one file leaves the outputs as they were; the
// lines are then set one after another through set's own road, each
// failure named by its FILE:LINE and the others still applied.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <cerrno>

#include <unistd.h>

#include "Dutyport_Class.h"
#include "commands.h"
#include "config_lines.h"
#include "messages.h"
#include "set_request.h"
#include "target.h"

namespace dutyport_tool {

namespace {

// At boot udevd reaches the export's event after the whole boot's queue:
// on an emulated board, seconds after the export. The library's wait is
// 1 s, so apply asks for it again, ten times in all, while the rule has not
// yet handed the channel's attributes to the group; and on, up to a minute,
// while udevd still has events queued (it keeps /run/udev/queue while it
// has), since the export's event is then still to come.
constexpr int kBootAttributeWaits = 10;
constexpr int kBusyQueueAttributeWaits = 60;
constexpr char kUdevQueuePath[] = "/run/udev/queue";

bool udev_has_events_queued() { return access(kUdevQueuePath, F_OK) == 0; }

const char kApplyUsage[] = "usage: dutyport apply [--check] [--chip CHIP] [FILE]...";

struct ApplyOptions {
  bool check_only = false;
  std::string chip;  // empty: every line
  std::vector<std::string> files;
};

struct Request {
  ConfigLine line;
  std::string chip;
  std::string channel;
  SetRequest values;
};

bool all_digits(const std::string &text) {
  return !text.empty() && text.size() <= 9 &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

// The chip's number when the text gives one (N or pwmchipN), else -1.
long number_of(const std::string &chip_text) {
  const std::string prefix = "pwmchip";
  const std::string digits = chip_text.compare(0, prefix.size(), prefix) == 0
                                 ? chip_text.substr(prefix.size())
                                 : chip_text;
  return all_digits(digits) ? std::stol(digits) : -1;
}

void print_reason(const ConfigLine &line, const std::string &reason) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", where(line).c_str(), reason.c_str());
}

int parse_options(const Arguments &arguments, ApplyOptions &options) {
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::string &argument = arguments[at];
    if (argument == "--check") {
      options.check_only = true;
    } else if (argument == "--chip" || argument.compare(0, 7, "--chip=") == 0) {
      if (argument == "--chip" && at + 1 >= arguments.size()) {
        return usage_error("--chip needs a value", kApplyUsage);
      }
      options.chip = argument == "--chip" ? arguments[++at] : argument.substr(7);
      if (options.chip.empty()) return usage_error("--chip needs a value", kApplyUsage);
      if (options.chip.compare(0, 7, "pwmchip") == 0 && number_of(options.chip) < 0) {
        return usage_error("'" + options.chip + "' is no chip: pwmchip takes a number",
                           kApplyUsage);
      }
    } else if (argument.size() > 1 && argument[0] == '-') {
      return usage_error("unknown option '" + argument + "'", kApplyUsage);
    } else {
      options.files.push_back(argument);
    }
  }
  return kDone;
}

// What set would refuse of the line before looking at any chip; empty when
// nothing.
std::string check_line(const ConfigLine &line, Request &request) {
  std::vector<std::string> positional;
  const ReasonKept kept;
  if (parse_set_arguments(line.words, positional, request.values) != kDone) return kept.reason();
  request.chip = positional[0];
  request.channel = positional[1];
  if (!all_digits(request.channel)) {
    return "'" + request.channel + "' is no channel: a channel is a number";
  }
  if (request.chip.compare(0, 7, "pwmchip") == 0 && number_of(request.chip) < 0) {
    return "'" + request.chip + "' is no chip: pwmchip takes a number";
  }
  return "";
}

// Every request of every file, or kUsage after naming each file and line
// that could not be read.
int read_requests(const ApplyOptions &options, std::vector<Request> &requests) {
  std::vector<std::string> files = options.files;
  std::string error;
  if (files.empty() && !default_config_files(files, error)) return usage_error(error, kApplyUsage);
  std::vector<ConfigLine> lines;
  bool readable = true;
  for (const std::string &file : files) {
    if (!read_config_file(file, lines, error)) {
      std::fflush(stdout);
      std::fprintf(stderr, "%s\n", error.c_str());
      readable = false;
    }
  }
  for (const ConfigLine &line : lines) {
    Request request{line, "", "", {}};
    const std::string reason = check_line(line, request);
    if (reason.empty()) {
      requests.push_back(request);
    } else {
      print_reason(line, reason);
      readable = false;
    }
  }
  return readable ? kDone : kUsage;
}

// The numbers and device names that name --chip's chip: the chip and its
// device for a number, the device and its chips for a name.
struct ChipNames {
  std::set<long> numbers;
  std::set<std::string> devices;

  bool match(const std::string &chip_text) const {
    const long number = number_of(chip_text);
    return number >= 0 ? numbers.count(number) != 0 : devices.count(chip_text) != 0;
  }
};

ChipNames names_of(const std::string &chip_text) {
  ChipNames names;
  const long number = number_of(chip_text);
  std::vector<dutyport::Chip> chips;
  if (dutyport::list_chips(chips)) chips.clear();
  if (number >= 0) names.numbers.insert(number);
  if (number < 0) names.devices.insert(chip_text);
  for (const dutyport::Chip &chip : chips) {
    if (number >= 0 && static_cast<long>(chip.number) == number && !chip.device.empty()) {
      names.devices.insert(chip.device);
    }
    if (number < 0 && chip.device == chip_text) names.numbers.insert(chip.number);
  }
  return names;
}

// Exports a sysfs channel and waits, longer than set, until udev's rule has
// handed its attributes to the group; set then finds them ready. Whatever
// fails here, set meets again and names.
void wait_for_rule(const Request &request) {
  Target target;
  if (resolve_target(request.chip, request.channel, kSetUsage, target) != kDone) return;
  if (dutyport::uses_char_device(target.chip, target.channel)) return;
  for (int wait = 0; wait < kBusyQueueAttributeWaits; ++wait) {
    if (wait >= kBootAttributeWaits && !udev_has_events_queued()) return;
    const Dutyport_Error error = dutyport::export_channel(target.chip, target.channel);
    const bool attribute_refused = (error.number == EACCES || error.number == EPERM) &&
                                   error.path != dutyport::chip_path(target.chip) + "/export";
    if (!attribute_refused) return;
  }
}

int apply_requests(const ApplyOptions &options, const std::vector<Request> &requests) {
  const ChipNames wanted = options.chip.empty() ? ChipNames{} : names_of(options.chip);
  int status = kDone;
  for (const Request &request : requests) {
    if (!options.chip.empty() && !wanted.match(request.chip)) continue;
    const ReasonKept kept;
    wait_for_rule(request);
    if (set_channel(request.chip, request.channel, request.values) != kDone) {
      print_reason(request.line, kept.reason());
      status = kFailed;
    }
  }
  return status;
}

}  // namespace

int apply_command(const Arguments &arguments) {
  ApplyOptions options;
  int status = parse_options(arguments, options);
  if (status != kDone) return status;
  std::vector<Request> requests;
  status = read_requests(options, requests);
  if (status != kDone || options.check_only) return status;
  return apply_requests(options, requests);
}

}  // namespace dutyport_tool
