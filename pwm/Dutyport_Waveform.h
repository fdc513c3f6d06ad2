// SPDX-License-Identifier: MIT
// Drives one PWM output through its chip's character device,
// /dev/pwmchip<chip>, where one call sets a whole waveform: period, duty
// cycle and offset change together, with no moment in which the output
// runs on half of a change.
//
// The kernel creates the device only for chips whose driver describes
// waveforms, and only on kernels that have it; has_char_device() says
// whether a chip has one. Elsewhere Dutyport (sysfs) is the way.
//
// Times are nanoseconds. Nothing throws: a failure prints one line on
// standard output (or hands it to the host's sink) and gives a neutral
// result (false, 0, NORMAL); last_error() tells why.
#pragma once

#include <stdint.h>

#include "Dutyport.h"

class Dutyport_Waveform {
 public:
  using Polarity = Dutyport_Base::Polarity;
  static constexpr Polarity NORMAL = Dutyport_Base::NORMAL;
  static constexpr Polarity INVERSE = Dutyport_Base::INVERSE;

  // The output is high for duty_ns, starting offset_ns into each period of
  // period_ns; a period of 0 is off.
  struct Waveform {
    uint64_t period_ns = 0;
    uint64_t duty_ns = 0;
    uint64_t offset_ns = 0;
  };

  // Opens the chip's device and takes the channel for this object alone:
  // while it holds it, neither sysfs nor another process can (the kernel
  // answers them EBUSY). A missing device or a refused request prints its
  // line and leaves an object that holds nothing; open_error() tells.
  Dutyport_Waveform(uint8_t chip, uint8_t channel);
  // Gives the channel back; the output keeps running as it was.
  virtual ~Dutyport_Waveform();

  Dutyport_Waveform(const Dutyport_Waveform &) = delete;
  Dutyport_Waveform &operator=(const Dutyport_Waveform &) = delete;

  // Whether /dev/pwmchip<chip> exists as a character device.
  static bool has_char_device(uint8_t chip);
  // As Dutyport::find_chip: the chip number of the device with this name.
  static int find_chip(const char *device_name);
  // The waveform of a period, duty cycle and polarity, as the kernel makes
  // it of a sysfs state; a duty cycle above the period stays so. An
  // inversed 0 or 100 % (high or low throughout) carries an offset of the
  // period less 1 ns, so that an object made later reads it back inversed.
  static Waveform waveform_of(uint32_t period_ns, uint32_t duty_ns, Polarity polarity);

  // 0 while the object holds its channel, else the error of the open or of
  // the request (ENOENT: no device for this chip; EBUSY: taken elsewhere).
  int open_error() const;

  // The hardware's nearest waveform not longer in any part than asked.
  bool set_waveform(const Waveform &waveform);
  // Only a waveform the hardware meets exactly; else nothing changes and a
  // line of its own says so.
  bool set_exact_waveform(const Waveform &waveform);
  // What set_waveform would make of it, without changing the output.
  bool round_waveform(Waveform &waveform) const;
  // What the output runs with now, as the hardware made it.
  bool get_waveform(Waveform &waveform) const;

  // The forms of Dutyport_Base. The object keeps the period, duty cycle and
  // polarity it was given; while the output runs each change is one call
  // with all three, while it is off they wait for enable(true), which is
  // where a duty cycle above the period is refused. The getters give what
  // was asked, before the hardware's rounding (see get_waveform).
  void enable(bool on);
  bool is_enabled() const;
  void set_period(uint32_t period_ns);
  uint32_t get_period() const;
  // A frequency of 0 is refused, and one above 1 GHz (its period would be
  // 0, which here is off); get_freq gives 0 for a period of 0.
  void set_freq(uint32_t freq_hz);
  uint32_t get_freq() const;
  bool set_duty_cycle(uint32_t duty_ns);
  uint32_t get_duty_cycle() const;
  // Both in one call; a duty cycle above the period is refused first.
  bool set_period_and_duty_cycle(uint32_t period_ns, uint32_t duty_ns);
  // An inversed output of duty cycle D is high for the period less D,
  // starting at D.
  virtual void set_polarity(Polarity polarity);
  virtual Polarity get_polarity();

  // The one record and sink of the library, as Dutyport_Base's. The two
  // questions open_error() and has_char_device() leave the record as it is,
  // so that the constructor's reason can be read after open_error().
  static Dutyport_Error last_error();
  static void set_line_sink(Dutyport_Line_Sink sink, void *context);

 private:
  struct Settings {
    uint32_t period_ns = 0;
    uint32_t duty_ns = 0;
    Polarity polarity = Dutyport_Base::NORMAL;
  };

  bool _holds(const char *what) const;
  bool _call(unsigned long request, Waveform &waveform, const char *what) const;
  // Sends the settings when the output runs and keeps them when taken.
  bool _change(const Settings &settings, const char *what);
  void _remember(const Waveform &waveform);

  int _fd = -1;
  int _open_error = 0;
  uint8_t _chip;
  uint8_t _channel;
  bool _on = false;
  Settings _settings;
};
