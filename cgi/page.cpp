// SPDX-License-Identifier: MIT
#include "page.h"

#include <cstring>

namespace tintpage {

namespace {

const char *character_reference(char special) {
  switch (special) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    default: return "&quot;";
  }
}

}  // namespace

void scan_colour(const char *body, char (&colour)[kColourMax + 1]) {
  static_assert(kColourMax == 15, "the conversion width below must match kColourMax");
  std::memset(colour, 0, sizeof colour);
  // The count of conversions does not matter: a failed match leaves the
  // colour zero-filled, which is the empty colour.
  (void)std::sscanf(body, "color=%15s", colour);
}

void write_escaped(const char *text, std::FILE *out) {
  for (;;) {
    const std::size_t plain = std::strcspn(text, "&<>\"");
    std::fwrite(text, 1, plain, out);
    text += plain;
    if (*text == '\0') return;
    std::fputs(character_reference(*text), out);
    ++text;
  }
}

void write_page(const char *body, std::FILE *out) {
  char colour[kColourMax + 1];
  scan_colour(body, colour);

  std::fputs("Content-type: text/html\n\n"
             "<html>\n"
             "<head>\n"
             "<title>CGI Output</title>\n"
             "</head>\n"
             "<body bgcolor=\"",
             out);
  write_escaped(colour, out);
  std::fputs("\"><h1> Hello world! </h1><h2>", out);
  write_escaped(body, out);
  std::fputs("</h2></body></html>\n", out);
}

}  // namespace tintpage
