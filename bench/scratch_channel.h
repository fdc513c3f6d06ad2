// A channel's five attribute files in a fresh folder on a tmpfs, driven by a
// Dutyport_Base, and the usual way of sysfs code to update its duty cycle,
// so that both ways work on the same file.
#pragma once

#include <stdint.h>

#include <string>

#include "Dutyport.h"

class ScratchChannel {
 public:
  // Ends the process with a message when the files cannot be made.
  ScratchChannel();
  ~ScratchChannel();

  ScratchChannel(const ScratchChannel &) = delete;
  ScratchChannel &operator=(const ScratchChannel &) = delete;

  Dutyport_Base &port() { return *port_; }
  const std::string &duty_path() const { return duty_path_; }

 private:
  std::string folder_;
  std::string duty_path_;
  Dutyport_Base *port_;
};

// Opens the attribute, writes the value's digits and closes it again: three
// system calls per update. False when any of them fails.
bool write_duty_by_path(const char *duty_path, uint32_t duty_ns);
