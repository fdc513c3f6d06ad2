// SPDX-License-Identifier: MIT
// The least a CGI request can cost through a web server: a program that
// takes the body in one read and answers an empty page. It reads, because
// a server that writes the body after starting the program (fcgiwrap) fails
// the request when the program has already ended.
#include <unistd.h>

int main() {
  char body[1024];
  if (read(STDIN_FILENO, body, sizeof body) < 0) return 1;
  static const char kHeader[] = "Content-type: text/html\n\n";
  constexpr auto kLength = static_cast<ssize_t>(sizeof kHeader - 1);
  return write(STDOUT_FILENO, kHeader, kLength) == kLength ? 0 : 1;
}
