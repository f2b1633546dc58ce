/*
 * Assembles RIFF/WAVE files in memory from the inside out, since a size field precedes the content
 * it measures. Sample encoders supply raw audio, chunk wraps a body with its header, and wavBytes
 * joins the chunks.
 */
#include "support/Wav.h"

#include <cstring>

namespace quorvane::test {

namespace {

void append(Bytes& out, const Bytes& more) {
    out.reserve(out.size() + more.size());
    for (const std::uint8_t b : more) out.push_back(b);
}

void appendId(Bytes& out, const std::string& id) {
    for (const char c : id) out.push_back(static_cast<std::uint8_t>(c));
}

}  // namespace

Bytes chunk(const std::string& id, const Bytes& body) {
    Bytes out;
    appendId(out, id);
    add(out, static_cast<std::int64_t>(body.size()), 4);
    append(out, body);
    // The pad byte keeps the next chunk on an even offset; the size field above still holds the
    // unpadded length.
    if (body.size() % 2 == 1) out.push_back(0);
    return out;
}

Bytes wavBytes(const WavLayout& layout) {
    Bytes format;
    // Bytes per frame: 24-bit stereo gives 2 * 24 / 8 = 6, or 288000 bytes per second at 48000 Hz.
    const std::uint32_t block = layout.channels * layout.bits / 8u;
    add(format, layout.formatTag);
    add(format, layout.channels);
    add(format, layout.sampleRate, 4);
    add(format, static_cast<std::int64_t>(layout.sampleRate) * block, 4);
    add(format, block);
    add(format, layout.bits);
    Bytes body;
    appendId(body, "WAVE");
    append(body, chunk("fmt ", format));
    for (const Bytes& extra : layout.chunksBefore) append(body, extra);
    append(body, chunk("data", layout.data));
    Bytes out;
    appendId(out, "RIFF");
    // Counts "WAVE" and the chunks, but not the 8 bytes of "RIFF" and this field.
    add(out, static_cast<std::int64_t>(body.size()), 4);
    append(out, body);
    return out;
}

Bytes pcm16(const std::vector<std::int16_t>& samples) {
    Bytes out;
    out.reserve(samples.size() * 2);
    for (const std::int16_t s : samples) add(out, s);
    return out;
}

Bytes float32(const std::vector<float>& samples) {
    Bytes out;
    out.reserve(samples.size() * 4);
    for (const float s : samples) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &s, 4);
        add(out, bits, 4);
    }
    return out;
}

}  // namespace quorvane::test
