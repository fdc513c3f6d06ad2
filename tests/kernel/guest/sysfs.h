// SPDX-License-Identifier: MIT
// Direct access to the kernel's attribute files, beside the module under
// test, to see what the kernel itself holds and answers.
#pragma once

#include <string>

namespace sysfs {

// /sys/class/pwm/pwmchip0/pwm<channel>/<attribute>, or the channel's folder
// when the attribute is empty.
std::string channel_path(unsigned channel, const std::string &attribute = "");
std::string export_path();
// A writable parameter of the simulated chip's kernel module.
std::string driver_parameter_path(const std::string &name);

bool exists(const std::string &path);
// The attribute's first line without its line end, or a text starting with
// "unreadable" that says why it could not be read.
std::string read_value(const std::string &path);
// read_value of the channel's attribute: what the kernel itself holds.
std::string channel_value(unsigned channel, const std::string &attribute);
// 0 when the kernel took the text in one write, else the error number.
int write_value(const std::string &path, const std::string &text);

}  // namespace sysfs
