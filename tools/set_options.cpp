// SPDX-License-Identifier: MIT
#include <algorithm>

#include "messages.h"
#include "set_request.h"
#include "units.h"

namespace dutyport_tool {

const char kSetUsage[] =
    "usage: dutyport set CHIP CHANNEL [--period TIME | --freq FREQ] [--duty TIME | --duty N%]\n"
    "                    [--polarity normal|inversed] [--disable] [--enable]";

namespace {

struct Parser {
  const std::vector<std::string> &arguments;
  std::size_t at = 0;
  SetRequest &request;
  std::vector<std::string> &positional;
  // "--period 20" of '--period 20 ms', where a unit was typed apart from
  // its number: that unit is the word too many.
  std::string value_cut_from_unit;
  std::string unit_cut_off;

  static int usage(const std::string &message) { return usage_error(message, kSetUsage); }

  // The value of --name VALUE or --name=VALUE; false when there is none.
  bool value_of(const std::string &argument, const std::string &name, std::string &value) {
    if (argument.size() > name.size() && argument.compare(0, name.size() + 1, name + "=") == 0) {
      value = argument.substr(name.size() + 1);
      return true;
    }
    if (argument != name || at + 1 >= arguments.size()) return false;
    value = arguments[++at];
    return true;
  }

  static bool names(const std::string &argument, const std::string &name) {
    return argument == name || argument.compare(0, name.size() + 1, name + "=") == 0;
  }

  int period(const std::string &text) {
    if (request.period_ns) return usage("--period and --freq set the same thing: give one of them");
    const Nanoseconds period = parse_time(text, false);
    if (!period.error.empty()) return usage("--period: " + period.error);
    request.period_ns = period.ns;
    return kDone;
  }

  int frequency(const std::string &text) {
    if (request.period_ns) return usage("--period and --freq set the same thing: give one of them");
    const Nanoseconds period = parse_frequency(text);
    if (!period.error.empty()) return usage("--freq: " + period.error);
    request.period_ns = period.ns;
    request.period_note = period.note;
    return kDone;
  }

  int duty(const std::string &text) {
    if (request.duty_ns || !request.duty_percent.empty()) return usage("--duty is given twice");
    const Nanoseconds duty = is_percent(text) ? parse_percent(text, 0) : parse_time(text, true);
    if (!duty.error.empty()) return usage("--duty: " + duty.error);
    if (is_percent(text)) {
      request.duty_percent = text;
    } else {
      request.duty_ns = duty.ns;
    }
    return kDone;
  }

  int polarity(const std::string &word) {
    if (request.inversed) return usage("--polarity is given twice");
    if (word != "normal" && word != "inversed") {
      return usage("--polarity takes normal or inversed, not '" + word + "'");
    }
    request.inversed = word == "inversed";
    return kDone;
  }

  int option(const std::string &argument) {
    std::string value;
    if (argument == "--enable" || argument == "--disable") {
      (argument == "--enable" ? request.enable : request.disable) = true;
      return kDone;
    }
    if (value_of(argument, "--period", value)) return period(value);
    if (value_of(argument, "--freq", value)) return frequency(value);
    if (value_of(argument, "--duty", value)) return duty(value);
    if (value_of(argument, "--polarity", value)) return polarity(value);
    for (const char *name : {"--period", "--freq", "--duty", "--polarity"}) {
      if (names(argument, name)) return usage(std::string(name) + " needs a value");
    }
    return usage("unknown option '" + argument + "'");
  }

  static bool is_unit(const std::string &word) {
    const std::vector<std::string> units = {"ns", "us", "ms", "s", "Hz", "kHz", "MHz", "%"};
    return std::find(units.begin(), units.end(), word) != units.end();
  }

  int refuse_extra() const {
    if (!unit_cut_off.empty()) {
      return usage("'" + unit_cut_off + "' after '" + value_cut_from_unit +
                   "' is an extra argument: the unit follows the number without a space (" +
                   value_cut_from_unit + unit_cut_off + ")");
    }
    return usage(extra_argument(positional[2], "set takes CHIP and CHANNEL, then options"));
  }

  // The option as typed with its value ("--period 20", "--period=20"); ""
  // for one that takes none.
  std::string typed_value(const std::string &argument, std::size_t option_at) const {
    if (at != option_at) return argument + " " + arguments[at];
    return argument.find('=') != std::string::npos ? argument : "";
  }

  int run() {
    std::string last_value;  // the option and its value, when the word before was one
    for (; at < arguments.size(); ++at) {
      const std::string &argument = arguments[at];
      if (argument.size() > 1 && argument[0] == '-') {
        const std::size_t option_at = at;
        const int status = option(argument);
        if (status != kDone) return status;
        last_value = typed_value(argument, option_at);
        continue;
      }
      if (!last_value.empty() && unit_cut_off.empty() && is_unit(argument)) {
        value_cut_from_unit = last_value;
        unit_cut_off = argument;
      }
      last_value.clear();
      positional.push_back(argument);
    }
    if (positional.size() > 2) return refuse_extra();
    if (positional.size() != 2) return usage("set takes CHIP and CHANNEL");
    if (!request.changes_values() && !request.inversed && !request.enable && !request.disable) {
      return usage("set: nothing to set");
    }
    return kDone;
  }
};

}  // namespace

int parse_set_arguments(const std::vector<std::string> &arguments,
                        std::vector<std::string> &positional, SetRequest &request) {
  Parser parser{arguments, 0, request, positional, {}, {}};
  return parser.run();
}

}  // namespace dutyport_tool
