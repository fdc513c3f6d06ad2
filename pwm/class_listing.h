// SPDX-License-Identifier: MIT
// The listing behind list_chips, for find_chip, which needs no npwm.
#pragma once

#include <vector>

#include "Dutyport_Class.h"

namespace dutyport_internal {

Dutyport_Error list_chips(std::vector<dutyport::Chip> &chips, bool with_npwm);

}  // namespace dutyport_internal
