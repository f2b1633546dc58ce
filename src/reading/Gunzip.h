#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Inflates one or more gzip members laid back to back in `input` (`inputCount` bytes) into
   `output`, which holds `capacity` bytes, and stores the number of bytes written in `*produced`.
   Returns 0 when the last member ended cleanly, -1 for corrupt or truncated data, trailing bytes
   that are not a gzip member, a full output buffer, or counts of 2^32 or more. Raw deflate and
   zlib-wrapped data are refused. */
int expansion_gunzip(const unsigned char* input, size_t inputCount, unsigned char* output, size_t capacity,
                     size_t* produced);

#ifdef __cplusplus
}
#endif
