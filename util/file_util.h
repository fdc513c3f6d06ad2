// SPDX-License-Identifier: MIT
// File utilities and unit conversions shared by the PWM module.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Formats the values by the printf rules and writes the text to the existing
// file at path in a single write. Gives the count of bytes written, or -1
// with errno set on failure.
int write_file(const char *path, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Reads the file at path (a page at most) and converts its text by the scanf
// rules into the destinations. Gives the count of conversions, all of which
// were filled, or -1 with errno set on failure.
int read_file(const char *path, const char *format, ...) __attribute__((format(scanf, 2, 3)));

// Prints the message to standard error and ends the process with status 1.
#ifdef __cplusplus
[[noreturn]]
#else
_Noreturn
#endif
void panic(const char *format, ...) __attribute__((format(printf, 1, 2)));

// C++ gives the conversions one definition with a plain link name; C, whose
// inline rules differ, gets a private copy in each translation unit.
#ifdef __cplusplus
#define FILE_UTIL_INLINE inline
#else
#define FILE_UTIL_INLINE static inline
#endif

// Both conversions require a non-zero argument.
FILE_UTIL_INLINE uint32_t hz_to_nsec(uint32_t hz) { return UINT32_C(1000000000) / hz; }
FILE_UTIL_INLINE uint32_t nsec_to_hz(uint32_t nsec) { return UINT32_C(1000000000) / nsec; }

#undef FILE_UTIL_INLINE

#ifdef __cplusplus
}
#endif
