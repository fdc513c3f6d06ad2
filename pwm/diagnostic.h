// SPDX-License-Identifier: MIT
// The module's one way of saying that an operation failed and what it gave
// instead: a line on standard output that starts "LinuxDutyport: ", or the
// host's sink in its place. Host programs and their tests match these lines
// byte for byte. Each line is also the calling thread's reason
// (Dutyport_Base::last_error), which an operation clears when it succeeds.
#pragma once

#include "Dutyport_Error.h"

namespace dutyport_internal {

// say(ERROR, PATH, FORMAT, ...): the reason ERROR with PATH (null for none)
// and FORMAT filled in as printf does; then "LinuxDutyport: ", that text
// and a newline on standard output, or the text to the sink.
void say(int error, const char *path, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// The reason alone, for a failure that prints no line.
void remember(int error, const char *path, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void remember(const Dutyport_Error &error);

// Prints a reason made elsewhere as say does, and keeps it.
void say(const Dutyport_Error &error);

void clear_error();
Dutyport_Error last_error();

void set_line_sink(Dutyport_Line_Sink take, void *context);

// The text of printf's rules, as a string.
std::string formatted(const char *format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace dutyport_internal
