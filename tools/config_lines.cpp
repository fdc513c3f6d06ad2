// SPDX-License-Identifier: MIT
#include "config_lines.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <sys/stat.h>

namespace dutyport_tool {

namespace {

const char kMainFile[] = "/etc/dutyport.conf";
const char kDropInFolder[] = "/etc/dutyport.d";
const char kBlanks[] = " \t\r\v\f\n";

std::vector<std::string> words_of(const std::string &text) {
  std::vector<std::string> words;
  std::size_t at = text.find_first_not_of(kBlanks);
  while (at != std::string::npos) {
    const std::size_t end = text.find_first_of(kBlanks, at);
    words.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? end : text.find_first_not_of(kBlanks, end);
  }
  return words;
}

bool is_drop_in(const std::string &name) {
  const std::string suffix = ".conf";
  return name.size() > suffix.size() && name[0] != '.' &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool exists(const std::string &path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0;
}

struct FileCloser {
  void operator()(std::FILE *file) const { (void)std::fclose(file); }
};

struct DirCloser {
  void operator()(DIR *dir) const { closedir(dir); }
};

}  // namespace

std::string where(const ConfigLine &line) { return line.file + ":" + std::to_string(line.number); }

bool read_config_file(const std::string &path, std::vector<ConfigLine> &lines, std::string &error) {
  struct stat status {};
  if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    error = path + ": " + std::strerror(EISDIR);
    return false;
  }
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "re"));
  if (!file) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  char *buffer = nullptr;
  std::size_t size = 0;
  unsigned number = 0;
  errno = 0;
  for (ssize_t length = 0; (length = getline(&buffer, &size, file.get())) >= 0;) {
    ++number;
    const std::string text(buffer, static_cast<std::size_t>(length));
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos || text[first] == '#') continue;
    lines.push_back(ConfigLine{path, number, words_of(text)});
  }
  const int read_errno = errno;
  std::free(buffer);
  if (std::ferror(file.get()) != 0) {
    error = path + ": " + std::strerror(read_errno);
    return false;
  }
  return true;
}

bool default_config_files(std::vector<std::string> &files, std::string &error) {
  if (exists(kMainFile)) files.emplace_back(kMainFile);
  const std::unique_ptr<DIR, DirCloser> folder(opendir(kDropInFolder));
  if (!folder) {
    if (errno == ENOENT) return true;
    error = std::string(kDropInFolder) + ": " + std::strerror(errno);
    return false;
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent *entry = readdir(folder.get())) {
    if (is_drop_in(entry->d_name)) names.emplace_back(entry->d_name);
  }
  if (errno != 0) {
    error = std::string(kDropInFolder) + ": " + std::strerror(errno);
    return false;
  }
  std::sort(names.begin(), names.end());
  for (const std::string &name : names) files.push_back(std::string(kDropInFolder) + "/" + name);
  return true;
}

}  // namespace dutyport_tool
