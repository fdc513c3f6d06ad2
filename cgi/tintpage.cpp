// SPDX-License-Identifier: MIT
// CGI program: answers a posted form with a page painted in its colour.
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "page.h"
#include "request.h"

int main() {
  const char *content_length = std::getenv("CONTENT_LENGTH");
  // One spare byte keeps a full body zero-terminated.
  char body[tintpage::kBodyMax + 1] = {};
  const std::size_t taken =
      tintpage::read_body(STDIN_FILENO, body, tintpage::body_limit(content_length));
  // Before the page, not after: a server that writes the whole body before
  // it reads the answer could otherwise wait on a page that fills its pipe.
  tintpage::discard_rest(STDIN_FILENO, content_length, taken);
  tintpage::write_page(body, stdout);
  return 0;
}
