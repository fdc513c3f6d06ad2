// SPDX-License-Identifier: MIT
#include "diagnostic.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <utility>

namespace dutyport_internal {

namespace {

// One record per thread, beside the objects: the classes' fields stay as
// the hosts compiled against them, and two threads never read each
// other's reasons.
thread_local Dutyport_Error reason;

struct Sink {
  Dutyport_Line_Sink take = nullptr;
  void *context = nullptr;
};

std::mutex sink_lock;
Sink sink;

Sink installed_sink() {
  const std::lock_guard<std::mutex> hold(sink_lock);
  return sink;
}

std::string vformatted(const char *format, va_list values) {
  va_list counting;
  va_copy(counting, values);
  const int length = std::vsnprintf(nullptr, 0, format, counting);
  va_end(counting);
  if (length <= 0) return std::string();
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, values);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// Under the stream's lock, so that lines from two threads never mix, as
// they did not when each was one printf. The sink is called outside any
// lock of ours, so that it may use the library itself.
void print_line(const std::string &text) {
  const Sink to = installed_sink();
  if (to.take != nullptr) {
    const std::string line = "LinuxDutyport: " + text;
    to.take(to.context, line.c_str());
    return;
  }
  flockfile(stdout);
  std::fputs("LinuxDutyport: ", stdout);
  std::fputs(text.c_str(), stdout);
  std::fputc('\n', stdout);
  funlockfile(stdout);
}

}  // namespace

std::string formatted(const char *format, ...) {
  va_list values;
  va_start(values, format);
  std::string text = vformatted(format, values);
  va_end(values);
  return text;
}

void say(int error, const char *path, const char *format, ...) {
  va_list values;
  va_start(values, format);
  Dutyport_Error made{error, vformatted(format, values), path != nullptr ? path : ""};
  va_end(values);
  say(made);
}

// The reason is kept before the sink runs, so that it may read it, and
// again after, in case the sink used the library.
void say(const Dutyport_Error &error) {
  reason = error;
  print_line(error.text);
  reason = error;
}

void remember(int error, const char *path, const char *format, ...) {
  va_list values;
  va_start(values, format);
  reason = Dutyport_Error{error, vformatted(format, values), path != nullptr ? path : ""};
  va_end(values);
}

void remember(const Dutyport_Error &error) { reason = error; }

void clear_error() {
  if (reason.number != 0 || !reason.text.empty()) reason = Dutyport_Error{};
}

Dutyport_Error last_error() { return reason; }

void set_line_sink(Dutyport_Line_Sink take, void *context) {
  const std::lock_guard<std::mutex> hold(sink_lock);
  sink = Sink{take, take != nullptr ? context : nullptr};
}

}  // namespace dutyport_internal
