// SPDX-License-Identifier: MIT
// Taking a channel from the kernel and giving it back, through the chip's
// export and unexport attributes, with the kernel's refusals in words. The
// library exports on its own but says nothing of why an export failed, so
// the command exports first.
#pragma once

#include "target.h"

namespace dutyport_tool {

// Exports the channel when it is not, then waits (1 s at most) until its
// attributes may be read and written. kDone, or the status of the error.
int make_available(const Target &target);

// How long make_available waits for the rule, in tenths of a second: 10
// unless set. dutyport apply, which runs at boot, waits longer, as udevd
// then has the whole boot's events queued before the export's.
void set_attribute_wait(int tenths);

// Unexports the channel; one that is not exported is left as it is.
int give_back(const Target &target);

}  // namespace dutyport_tool
