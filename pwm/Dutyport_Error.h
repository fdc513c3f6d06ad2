// SPDX-License-Identifier: MIT
// Why an operation of the library failed, for a host to read instead of
// parsing lines, and the hook by which a host takes those lines.
#pragma once

#include <string>

// The reason for one failure. number is an errno value (0: none); text is
// what the library's line says after its "LinuxDutyport: " prefix, or the
// reader's own words where nothing is printed; path is the file the failure
// is about, "" when it is about none.
//
// Failures the system did not give a number for carry one that fits:
// EINVAL for a value refused before anything is written (a frequency of 0,
// a duty cycle above the period, a start with a period of 0), EIO for a
// value the kernel took but did not keep (read back different), ENODEV for
// no chip of a device name, ENOTUNIQ for more than one, ERANGE for a chip
// numbered above 255, EBADF for an operation on a Dutyport_Waveform that
// holds no channel (its open_error() says why it holds none).
struct Dutyport_Error {
  int number = 0;
  std::string text;
  std::string path;

  explicit operator bool() const { return number != 0; }
};

// Takes each of the library's lines, "LinuxDutyport: " included and
// without its line end, in place of standard output. Called on the thread
// of the operation that failed; context is what the host installed with it.
using Dutyport_Line_Sink = void (*)(void *context, const char *line);
