// CGI program: answers a posted form with a page painted in its colour.
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "page.h"
#include "request.h"

int main() {
  // One spare byte keeps a full body zero-terminated.
  char body[tintpage::kBodyMax + 1] = {};
  tintpage::read_body(STDIN_FILENO, body, tintpage::body_limit(std::getenv("CONTENT_LENGTH")));
  tintpage::write_page(body, stdout);
  return 0;
}
