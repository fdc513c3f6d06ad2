// SPDX-License-Identifier: MIT
// The colour page: turns one request body into the complete CGI response.
#pragma once

#include <cstddef>
#include <cstdio>

namespace tintpage {

// Longest colour token kept; a longer token is cut to its first kColourMax bytes.
constexpr std::size_t kColourMax = 15;

// Takes the colour token from the start of a zero-terminated body by the
// scanf rules of "color=%s": the body must begin with "color=", white
// space after the equals sign is skipped, and the token runs to the next
// white space. Without a match the colour is left empty.
void scan_colour(const char *body, char (&colour)[kColourMax + 1]);

// Writes text with &, <, > and " replaced by their character references.
void write_escaped(const char *text, std::FILE *out);

// Writes the CGI header and the page painted in the body's colour, echoing
// the body up to its first zero byte.
void write_page(const char *body, std::FILE *out);

}  // namespace tintpage
