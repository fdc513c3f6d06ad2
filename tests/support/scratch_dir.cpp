// SPDX-License-Identifier: MIT
#include "scratch_dir.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace pwm_testing {

ScratchDir::ScratchDir() {
  std::string pattern = ::testing::TempDir() + "pwm-test-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
  root_ = name.data();
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void ScratchDir::put(const std::string &name, const std::string &text) const {
  std::ofstream file(path(name), std::ios::binary | std::ios::trunc);
  file << text;
  if (!file.flush()) throw std::runtime_error("cannot write " + path(name));
}

std::string ScratchDir::text(const std::string &name) const {
  std::ifstream file(path(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void ScratchDir::make_folder(const std::string &name) const {
  std::filesystem::create_directory(path(name));
}

bool ScratchDir::exists(const std::string &name) const {
  return std::filesystem::exists(path(name));
}

void ScratchDir::remove(const std::string &name) const { std::filesystem::remove_all(path(name)); }

char *owned_text(const std::string &text) {
  char *copy = strdup(text.c_str());
  if (copy == nullptr) throw std::bad_alloc();
  return copy;
}

}  // namespace pwm_testing
