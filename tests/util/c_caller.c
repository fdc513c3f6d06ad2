/* SPDX-License-Identifier: MIT */
/* Compiled as C: it links only when the utilities have plain link names. */
#include "c_caller.h"

#include "file_util.h"

uint32_t c_caller_period_of(uint32_t hz) { return hz_to_nsec(hz); }

uint32_t c_caller_freq_of(uint32_t nsec) { return nsec_to_hz(nsec); }

int c_caller_write(const char *path, unsigned value) { return write_file(path, "%u", value); }

int c_caller_read(const char *path, unsigned *value) { return read_file(path, "%u", value); }
