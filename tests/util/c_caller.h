/* SPDX-License-Identifier: MIT */
/* Calls into the file utilities from a C translation unit. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t c_caller_period_of(uint32_t hz);
uint32_t c_caller_freq_of(uint32_t nsec);
int c_caller_write(const char *path, unsigned value);
int c_caller_read(const char *path, unsigned *value);

#ifdef __cplusplus
}
#endif
