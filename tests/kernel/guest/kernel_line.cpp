// SPDX-License-Identifier: MIT
#include "kernel_line.h"

#include <cstring>

#include <sys/utsname.h>

namespace {

// From 6.12 on the core checks a state's validity only when it is enabled
// or being enabled ("pwm: Allow pwm state transitions from an invalid
// state"), so a stopped channel takes what 6.1 refuses.
const KernelLine kLines[] = {
    {"6.1", false, false, false, false},
    {"6.12", true, true, true, true},
    {"7", true, true, true, true},
};

// "6.1" covers "6.1" and "6.1.0-59-amd64" but not "6.12.0".
bool release_is_of(const std::string &release, const std::string &line) {
  if (release.compare(0, line.size(), line) != 0) return false;
  if (release.size() == line.size()) return true;
  const char next = release[line.size()];
  return next == '.' || next == '-' || next == '+';
}

}  // namespace

const KernelLine *kernel_line_of(const std::string &release) {
  const KernelLine *found = nullptr;
  for (const KernelLine &row : kLines) {
    if (release_is_of(release, row.line) &&
        (found == nullptr || std::strlen(row.line) > std::strlen(found->line))) {
      found = &row;
    }
  }
  return found;
}

std::string running_kernel_release() {
  struct utsname names;
  if (uname(&names) != 0) return "unknown (uname failed)";
  return names.release;
}
