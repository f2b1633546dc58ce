/*
 * Runs zlib's inflate from the caller's input buffer into the caller's output buffer, with one
 * z_stream keeping the position in both across gzip members; only a stream end that uses up the
 * input counts as success.
 */
#include "reading/Gunzip.h"

#include <zlib.h>

#include <cstdint>

extern "C" int expansion_gunzip(const unsigned char* input, size_t inputCount, unsigned char* output, size_t capacity,
                                size_t* produced) {
    // zlib counts in 32-bit unsigned integers.
    constexpr std::uint64_t limit = std::uint64_t{1} << 32;
    if (inputCount >= limit || capacity >= limit) return -1;

    z_stream stream{};
    stream.next_in = const_cast<Bytef*>(input);
    stream.avail_in = static_cast<uInt>(inputCount);
    stream.next_out = output;
    stream.avail_out = static_cast<uInt>(capacity);
    // 15 window bits plus 16: gzip headers only.
    if (inflateInit2_(&stream, 15 + 16, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK) return -1;

    int result = Z_OK;
    do {
        result = inflate(&stream, Z_NO_FLUSH);
        if (result == Z_STREAM_END && stream.avail_in > 0) {
            // Another gzip member follows: decode it into the same output.
            result = inflateReset(&stream) == Z_OK ? Z_OK : Z_STREAM_ERROR;
        }
    } while (result == Z_OK && stream.avail_out > 0 && stream.avail_in > 0);

    // Stored after a decoding failure too, while the early returns above leave it untouched.
    if (produced != nullptr) *produced = capacity - stream.avail_out;
    inflateEnd(&stream);
    // Z_OK here means the input ran out inside a member or the output filled first.
    return result == Z_STREAM_END ? 0 : -1;
}
