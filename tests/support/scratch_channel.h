// SPDX-License-Identifier: MIT
// A channel's five attribute files, empty, in a fresh folder, with a
// Dutyport_Base built on them: the stand-in channel of the benchmarks and
// the fuzzers, which cannot use the GoogleTest fixtures.
#pragma once

#include <string>

#include "Dutyport.h"

class ScratchChannel {
 public:
  // Makes the folder inside parent_folder; ends the process with a message
  // when the files cannot be made.
  explicit ScratchChannel(const std::string &parent_folder);
  // Removes the five files and the folder, which must hold nothing else.
  ~ScratchChannel();

  ScratchChannel(const ScratchChannel &) = delete;
  ScratchChannel &operator=(const ScratchChannel &) = delete;

  Dutyport_Base &port() { return *port_; }
  std::string path(const char *attribute) const { return folder_ + "/" + attribute; }

 private:
  std::string folder_;
  Dutyport_Base *port_;
};
