// SPDX-License-Identifier: MIT
#include "Dutyport.h"
#include "Dutyport_Class.h"
#include "diagnostic.h"

int Dutyport::find_chip(const char *device_name) {
  unsigned number = 0;
  const Dutyport_Error error = dutyport::find_chip(device_name, number);
  if (error) {
    dutyport_internal::say(error);
    return -1;
  }
  dutyport_internal::clear_error();
  return static_cast<int>(number);
}
