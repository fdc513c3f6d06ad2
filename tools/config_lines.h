// SPDX-License-Identifier: MIT
// The settings files of `dutyport apply`: one request a line, the words
// that would follow `dutyport set`; blank lines and lines whose first
// non-blank character is # hold none.
#pragma once

#include <string>
#include <vector>

namespace dutyport_tool {

struct ConfigLine {
  std::string file;
  unsigned number = 0;  // from 1, as an editor counts
  std::vector<std::string> words;
};

// "FILE:LINE", as a reason names the line it is about.
std::string where(const ConfigLine &line);

// Adds the file's requests to lines; false with "FILE: reason" in error
// when it cannot be read.
bool read_config_file(const std::string &path, std::vector<ConfigLine> &lines, std::string &error);

// The files read when none is named: /etc/dutyport.conf, then the *.conf of
// /etc/dutyport.d in the byte order of their names; those that are not
// there are left out. False with "FOLDER: reason" when the folder is there
// but cannot be listed.
bool default_config_files(std::vector<std::string> &files, std::string &error);

}  // namespace dutyport_tool
