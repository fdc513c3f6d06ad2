// SPDX-License-Identifier: MIT
#include "help.h"

namespace dutyport_tool {

namespace {

const char kMainHelp[] =
    "usage: dutyport COMMAND [ARGUMENT]...\n"
    "Drives the PWM outputs of the kernel's PWM class (/sys/class/pwm).\n"
    "\n"
    "commands:\n"
    "  list                        the chips with their device names and npwm, and the\n"
    "                              state of each exported channel\n"
    "  get CHIP CHANNEL            the channel's state, one key=value line each\n"
    "  set CHIP CHANNEL OPTION...  period or frequency, duty cycle, polarity, on or off\n"
    "  unexport CHIP CHANNEL       gives the channel back to the kernel\n"
    "  apply [FILE]...             the settings of /etc/dutyport.conf and\n"
    "                              /etc/dutyport.d/*.conf, as set would make them\n"
    "\n"
    "CHIP is a chip number (0), pwmchipN, or the device name of a chip as list shows\n"
    "it (pwm-gpio, 1f00098000.pwm); device names stay the same across boots and\n"
    "kernels, chip numbers need not. CHANNEL is a number below the chip's npwm.\n"
    "\n"
    "Where the kernel gives a chip a character device, /dev/pwmchipN, set and get\n"
    "take a channel that sysfs has not exported through it, and give it back as\n"
    "they end; a channel exported in sysfs stays with sysfs. Where the device is\n"
    "refused (no permission, or another holder), they use sysfs and say so.\n"
    "\n"
    "  -h, --help     this help; 'dutyport COMMAND --help' for a command's\n"
    "      --version  the version\n"
    "\n"
    "Exporting and setting a channel needs root, or membership of group pwm, to\n"
    "which /lib/udev/rules.d/60-dutyport.rules gives the PWM class and\n"
    "/dev/pwmchipN; list, and get of an exported channel, work for any user.\n"
    "\n"
    "Exit status: 0 done, 1 refused or failed, 2 usage error.\n";

const char kListHelp[] =
    "usage: dutyport list\n"
    "Lists every chip under /sys/class/pwm as\n"
    "  pwmchipN device=NAME npwm=COUNT\n"
    "and under it each exported channel as\n"
    "  pwmM period_ns=... duty_cycle_ns=... polarity=normal|inversed enabled=0|1\n"
    "followed, when the period is not 0, by its frequency and the duty cycle's\n"
    "part of it: (50 Hz, 7.5%).\n"
    "Without /sys/class/pwm, or without chips, it says so and exits 1.\n";

const char kGetHelp[] =
    "usage: dutyport get CHIP CHANNEL\n"
    "Prints the state of an exported channel as the kernel reads it now:\n"
    "  period_ns=  duty_cycle_ns=  frequency_hz=  polarity=  enabled=\n"
    "one line each, in this order. frequency_hz is 10^9 / period_ns rounded down,\n"
    "0 for a period of 0; polarity is normal or inversed, enabled 0 or 1.\n";

const char kSetHelp[] =
    "usage: dutyport set CHIP CHANNEL [OPTION]...\n"
    "Exports the channel when it is not, and sets it:\n"
    "  --period TIME         the period\n"
    "  --freq FREQ           the period as a frequency (not with --period)\n"
    "  --duty TIME           the duty cycle\n"
    "  --duty N%             the duty cycle as N percent of the period being set,\n"
    "                        else of the present one (0 to 100, decimals allowed)\n"
    "  --polarity normal|inversed\n"
    "  --enable, --disable   start or stop the output; both: stop it, change it\n"
    "                        and start it again\n"
    "\n"
    "TIME is a number with ns, us, ms or s, decimals allowed (1.5ms, 20ms, 0.5s);\n"
    "a bare number is nanoseconds. FREQ is a number with Hz, kHz or MHz (50Hz,\n"
    "1.5kHz); a bare number is hertz. A frequency that does not divide 10^9 ns\n"
    "is rounded to the nearest period, which is said. Values must fit the\n"
    "kernel's 32-bit nanoseconds (at most 4294967295 ns, about 4.29 s).\n"
    "\n"
    "The order is one that every kernel takes: --disable first, then the period\n"
    "and duty cycle together, the polarity, and --enable last. A duty cycle\n"
    "above the period, or a duty cycle or a start without a period, is refused\n"
    "before anything is written. Where the kernel changes no polarity while the\n"
    "output runs, give --disable --polarity ... --enable.\n"
    "\n"
    "The output keeps running after the command ends. A channel set through\n"
    "sysfs stays exported: 'dutyport unexport CHIP CHANNEL' gives it back. One\n"
    "set through /dev/pwmchipN (where the chip has one and sysfs has not exported\n"
    "the channel) is given back at once, running; a request that leaves it\n"
    "stopped (--disable alone) goes through sysfs, which keeps the period and duty\n"
    "cycle for a later --enable, and the channel stays exported there.\n";

const char kUnexportHelp[] =
    "usage: dutyport unexport CHIP CHANNEL\n"
    "Gives the channel back to the kernel (its unexport attribute); the kernel\n"
    "then stops the output. A channel that is not exported is left alone.\n";

const char kApplyHelp[] =
    "usage: dutyport apply [--check] [--chip CHIP] [FILE]...\n"
    "Sets the channels as the files say, one channel a line; without FILE,\n"
    "/etc/dutyport.conf, then /etc/dutyport.d/*.conf in the order of their names.\n"
    "A line holds what follows 'dutyport set':\n"
    "  CHIP CHANNEL OPTION...       pwm-gpio 0 --freq 50Hz --duty 7.5% --enable\n"
    "Blank lines and lines whose first non-blank character is # are skipped.\n"
    "\n"
    "  --check       read and check every line, set nothing\n"
    "  --chip CHIP   set only the lines of this chip (a number, pwmchipN or a\n"
    "                device name); the others are checked, and may name chips\n"
    "                that are not there\n"
    "\n"
    "Every line is checked before any is set: each one that cannot be read is\n"
    "named as FILE:LINE: reason on standard error, nothing is set and the exit\n"
    "status is 2. Then the lines are set in order; a chip or channel that is not\n"
    "there, or values the kernel refuses, are named as FILE:LINE: reason, the\n"
    "other lines are still set, and the exit status is 1. When all are set it\n"
    "prints nothing and exits 0. The unit dutyport-apply@pwmchipN.service runs\n"
    "'dutyport apply --chip pwmchipN' when a chip comes.\n";

}  // namespace

const char *help_of(const std::string &command) {
  if (command.empty()) return kMainHelp;
  if (command == "list") return kListHelp;
  if (command == "get") return kGetHelp;
  if (command == "set") return kSetHelp;
  if (command == "unexport") return kUnexportHelp;
  if (command == "apply") return kApplyHelp;
  return nullptr;
}

}  // namespace dutyport_tool
