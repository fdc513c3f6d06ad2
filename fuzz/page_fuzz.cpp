// SPDX-License-Identifier: MIT
// Fuzzes the page writer with request bodies and checks the page it writes:
// the fixed template around exactly two slots, the colour attribute and the
// echo, each of which gives back what was posted once the character
// references are undone. The expected colour comes from a scan of our own,
// so a fault in the writer's scan is caught rather than repeated.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "page.h"
#include "request.h"

namespace {

constexpr std::string_view kHead =
    "Content-type: text/html\n\n<html>\n<head>\n<title>CGI Output</title>\n</head>\n"
    "<body bgcolor=\"";
constexpr std::string_view kMiddle = "\"><h1> Hello world! </h1><h2>";
constexpr std::string_view kTail = "</h2></body></html>\n";

[[noreturn]] void fail(const char *what, std::string_view page) {
  std::fprintf(stderr, "page property broken: %s\npage:\n%.*s\n", what,
               static_cast<int>(page.size()), page.data());
  std::abort();
}

// The white space of the C locale, which the program never changes.
bool is_blank(char c) { return std::strchr(" \t\n\v\f\r", c) != nullptr && c != '\0'; }

// The colour as the rules of "color=%s" give it: the word after the prefix
// and any white space, cut to the field's width.
std::string expected_colour(const char *body) {
  constexpr std::string_view kPrefix = "color=";
  if (std::strncmp(body, kPrefix.data(), kPrefix.size()) != 0) return {};
  const char *at = body + kPrefix.size();
  while (is_blank(*at)) ++at;
  std::string colour;
  while (*at != '\0' && !is_blank(*at) && colour.size() < tintpage::kColourMax) colour += *at++;
  return colour;
}

// Undoes the four character references; false when the slot holds a raw
// special character or any other reference.
bool unescape(std::string_view slot, std::string &text) {
  static constexpr std::pair<std::string_view, char> kReferences[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
  text.clear();
  while (!slot.empty()) {
    const char c = slot.front();
    if (c == '<' || c == '>' || c == '"') return false;
    if (c != '&') {
      text += c;
      slot.remove_prefix(1);
      continue;
    }
    bool known = false;
    for (const auto &[reference, special] : kReferences) {
      if (slot.substr(0, reference.size()) == reference) {
        text += special;
        slot.remove_prefix(reference.size());
        known = true;
        break;
      }
    }
    if (!known) return false;
  }
  return true;
}

void check_page(std::string_view page, const char *body) {
  if (page.substr(0, kHead.size()) != kHead) fail("does not start with the header", page);
  if (page.size() < kHead.size() + kMiddle.size() + kTail.size() ||
      page.substr(page.size() - kTail.size()) != kTail) {
    fail("does not end with </html> and a line end", page);
  }
  std::string_view rest = page.substr(kHead.size(), page.size() - kHead.size() - kTail.size());
  const std::size_t colour_end = rest.find('"');
  if (colour_end == std::string_view::npos) fail("colour attribute is not closed", page);
  const std::string_view colour_slot = rest.substr(0, colour_end);
  rest.remove_prefix(colour_end);
  if (rest.substr(0, kMiddle.size()) != kMiddle) fail("template broken after the colour", page);
  const std::string_view echo_slot = rest.substr(kMiddle.size());

  std::string text;
  if (!unescape(colour_slot, text)) fail("colour slot is not escaped text", page);
  if (text != expected_colour(body)) fail("colour slot does not give back the colour", page);
  if (!unescape(echo_slot, text)) fail("echo slot is not escaped text", page);
  if (text != body) fail("echo slot does not give back the body", page);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  // The program's own buffer: the read takes at most kBodyMax bytes and a
  // spare zero byte ends the text.
  char body[tintpage::kBodyMax + 1] = {};
  std::memcpy(body, data, size < tintpage::kBodyMax ? size : tintpage::kBodyMax);

  char *written = nullptr;
  std::size_t written_size = 0;
  std::FILE *out = open_memstream(&written, &written_size);
  if (out == nullptr) {
    std::perror("open_memstream");
    std::abort();
  }
  tintpage::write_page(body, out);
  if (std::fclose(out) != 0) {
    std::perror("fclose");
    std::abort();
  }
  check_page(std::string_view(written, written_size), body);
  std::free(written);
  return 0;
}
