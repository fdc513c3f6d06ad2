// SPDX-License-Identifier: MIT
// Drives one PWM output through the kernel's PWM class in sysfs.
//
// Times are nanoseconds and frequencies hertz, as in the kernel's attribute
// files. Nothing throws: an operation that fails gives a neutral result and,
// all but set_duty_cycle (which reports by its result alone), prints one
// line on standard output (or hands it to the host's sink); last_error()
// tells the caller why. A failure that leaves no usable object ends the
// process through panic().
#pragma once

#include <stdint.h>

#include "Dutyport_Error.h"

class Dutyport_Base {
 public:
  enum Polarity { NORMAL = 0, INVERSE = 1 };

  // Takes ownership of the five heap texts (made with asprintf or malloc),
  // writes the channel number to the export attribute and opens the duty
  // cycle attribute. While udev has not yet made the attributes writable
  // (EACCES), waits for the duty cycle, period, enable and polarity, in 5 ms
  // steps and one second of the monotonic clock at most in all; after an
  // export refused with EBUSY (another program's export under way) it waits
  // within the same bound for the duty cycle to appear. The polarity path
  // alone may be null.
  Dutyport_Base(char *export_path, char *polarity_path, char *enable_path, char *duty_path,
                char *period_path, uint8_t channel);
  // Closes the duty-cycle attribute; the output keeps running as it was.
  virtual ~Dutyport_Base();

  Dutyport_Base(const Dutyport_Base &) = delete;
  Dutyport_Base &operator=(const Dutyport_Base &) = delete;

  void enable(bool on);
  bool is_enabled() const;

  void set_period(uint32_t period_ns);
  uint32_t get_period() const;

  // A frequency of 0 is refused; 0 is also what get_freq gives for a period
  // of 0 or an unreadable one.
  void set_freq(uint32_t freq_hz);
  uint32_t get_freq() const;

  // One write to the descriptor kept open; true when it was taken. A refusal
  // prints nothing: the result is the whole report.
  bool set_duty_cycle(uint32_t duty_ns);
  // The last duty cycle this object wrote successfully (0 before), without
  // reading the attribute.
  uint32_t get_duty_cycle() const;

  // Sets both in the one order that the kernel takes from the present state,
  // whatever it is: the duty cycle first when it fits the present period
  // (a period of 0 fits none), else the period first. A duty cycle above the
  // period is refused before anything is read or written. Stops at the first
  // write refused; true when both were taken.
  bool set_period_and_duty_cycle(uint32_t period_ns, uint32_t duty_ns);

  virtual void set_polarity(Polarity polarity);
  virtual Polarity get_polarity();

  // Why the last operation of this library on the calling thread failed:
  // every operation of Dutyport_Base, Dutyport and Dutyport_Waveform sets it
  // when it fails (with its line, where it prints one; set_duty_cycle prints
  // none) and clears it when it succeeds. Before the constructor ends the
  // process it holds the cause, for a host whose own panic() reads it.
  static Dutyport_Error last_error();

  // Sends the library's lines to sink instead of standard output, for every
  // object and thread; a null sink restores standard output.
  static void set_line_sink(Dutyport_Line_Sink sink, void *context);

 private:
  uint32_t _duty_cycle = 0;
  int _fd = -1;
  char *_export_path;
  char *_polarity_path;
  char *_enable_path;
  char *_duty_path;
  char *_period_path;
};

// The channel at /sys/class/pwm/pwmchip<chip>/pwm<channel>/.
class Dutyport : public Dutyport_Base {
 public:
  Dutyport(uint8_t chip, uint8_t channel);
  ~Dutyport() override;

  // The number of the one chip whose device has this name: the last part of
  // the target of /sys/class/pwm/pwmchip<N>/device, such as "pwm-gpio" or
  // "1f00098000.pwm". Chip numbers follow the order in which the drivers
  // came up; device names stay. -1 with one line when there is no such chip,
  // more than one, one above 255, no name, or no /sys/class/pwm to list.
  static int find_chip(const char *device_name);

 private:
  struct Paths {
    char *export_path;
    char *polarity_path;
    char *enable_path;
    char *duty_path;
    char *period_path;
  };
  Dutyport(const Paths &paths, uint8_t channel);

  static char *_generate_export_path(uint8_t chip);
  static char *_generate_polarity_path(uint8_t chip, uint8_t channel);
  static char *_generate_enable_path(uint8_t chip, uint8_t channel);
  static char *_generate_duty_path(uint8_t chip, uint8_t channel);
  static char *_generate_period_path(uint8_t chip, uint8_t channel);
};
