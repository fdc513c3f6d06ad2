// SPDX-License-Identifier: MIT
#include <stdio.h>

#include "Dutyport.h"
#include "file_util.h"
#include "pwm_class.h"

using dutyport_internal::kPwmClassPath;

// The path builders run before the base part exists, so they use no object
// state; each gives a text or ends the process, never a null path.

char *Dutyport::_generate_export_path(uint8_t chip) {
  char *path = nullptr;
  if (asprintf(&path, "%s/pwmchip%u/export", kPwmClassPath, static_cast<unsigned>(chip)) == -1) {
    panic("LinuxDutyport :couldn't allocate export path\n");
  }
  return path;
}

namespace {

char *channel_attribute_path(uint8_t chip, uint8_t channel, const char *attribute,
                             const char *panic_message) {
  char *path = nullptr;
  if (asprintf(&path, "%s/pwmchip%u/pwm%u/%s", kPwmClassPath, static_cast<unsigned>(chip),
               static_cast<unsigned>(channel), attribute) == -1) {
    panic("%s", panic_message);
  }
  return path;
}

}  // namespace

char *Dutyport::_generate_polarity_path(uint8_t chip, uint8_t channel) {
  return channel_attribute_path(chip, channel, "polarity",
                                "LinuxDutyport :couldn't allocate polarity path\n");
}

char *Dutyport::_generate_enable_path(uint8_t chip, uint8_t channel) {
  return channel_attribute_path(chip, channel, "enable",
                                "LinuxDutyport :couldn't allocate enable path\n");
}

char *Dutyport::_generate_duty_path(uint8_t chip, uint8_t channel) {
  return channel_attribute_path(chip, channel, "duty_cycle",
                                "LinuxDutyport :couldn't allocate duty path\n");
}

char *Dutyport::_generate_period_path(uint8_t chip, uint8_t channel) {
  return channel_attribute_path(chip, channel, "period",
                                "LinuxDutyport :couldn't allocate period path\n");
}

// A braced list is evaluated left to right (function arguments are not), so
// the paths are built in the order export, polarity, enable, duty cycle,
// period.
Dutyport::Dutyport(uint8_t chip, uint8_t channel)
    : Dutyport(Paths{_generate_export_path(chip), _generate_polarity_path(chip, channel),
                     _generate_enable_path(chip, channel), _generate_duty_path(chip, channel),
                     _generate_period_path(chip, channel)},
               channel) {}

Dutyport::Dutyport(const Paths &paths, uint8_t channel)
    : Dutyport_Base(paths.export_path, paths.polarity_path, paths.enable_path, paths.duty_path,
                    paths.period_path, channel) {}

Dutyport::~Dutyport() = default;
