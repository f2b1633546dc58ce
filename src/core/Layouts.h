#pragma once

#include <cstddef>

// The byte layouts of the files the export writes, declared once: the writers and readers in
// formats and disk lay out bytes by them, and the planner and Options count sizes by them before
// anything is written. All fields are little-endian.
namespace quorvane::Layout {

// The MPC 2000XL sample file: this header, then 16-bit audio, channel-planar.
namespace Snd {
inline constexpr std::size_t headerBytes = 42;
inline constexpr std::size_t signatureAt = 0;  // 0x01 0x04
inline constexpr std::size_t nameAt = 2;       // the 17-byte name field
inline constexpr std::size_t levelAt = 19;
inline constexpr std::size_t tuneAt = 20;
inline constexpr std::size_t stereoAt = 21;  // channels − 1
inline constexpr std::size_t startAt = 22;   // 4 bytes each, frames
inline constexpr std::size_t endAt = 26;
inline constexpr std::size_t framesAt = 30;
inline constexpr std::size_t loopLengthAt = 34;
inline constexpr std::size_t loopAt = 38;  // 1 for a loop, then a byte that is always 1
inline constexpr std::size_t rateAt = 40;  // 2 bytes, Hz
}  // namespace Snd

// The 16-bit PCM WAV file: RIFF, a 16-byte "fmt " chunk and "data", in this order, then for a
// looping sample of the MPC1000-format models a "smpl" chunk with one loop.
namespace Wav {
inline constexpr std::size_t riffHeaderBytes = 12;  // "RIFF", size, "WAVE"
inline constexpr std::size_t chunkHeaderBytes = 8;  // id, size
inline constexpr std::size_t fmtBytes = 16;
inline constexpr std::size_t headerBytes = 44;  // up to the first audio byte
inline constexpr std::size_t fmtAt = 20;        // the body of "fmt "
inline constexpr std::size_t dataSizeAt = 40;
// Fields of the "fmt " body.
inline constexpr std::size_t encodingAt = 0;
inline constexpr std::size_t channelsAt = 2;
inline constexpr std::size_t rateAt = 4;
inline constexpr std::size_t byteRateAt = 8;
inline constexpr std::size_t blockAlignAt = 12;
inline constexpr std::size_t bitsAt = 14;
// The whole "smpl" chunk with one loop, its header included, and fields of its body.
inline constexpr std::size_t samplerChunkBytes = 68;
inline constexpr std::size_t samplerFirstLoopBytes = 60;  // the body up to the end of the first loop
inline constexpr std::size_t samplePeriodAt = 8;
inline constexpr std::size_t unityNoteAt = 12;
inline constexpr std::size_t loopCountAt = 28;
inline constexpr std::size_t loopTypeAt = 40;
inline constexpr std::size_t loopStartAt = 44;
inline constexpr std::size_t loopEndAt = 48;  // inclusive
}  // namespace Wav

// Program files: the MPC 2000XL program grows with its sample names, the MPC1000 one has one size.
namespace Program {
inline constexpr std::size_t classicFixedBytes = 2290;
inline constexpr std::size_t classicBytesPerSound = 17;
inline constexpr std::size_t mpc1000Bytes = 10756;
}  // namespace Program

// A FAT12 floppy volume as the sampler formats it: the image size, its allocation unit, the data
// clusters it offers and where the first FAT starts (after the one reserved sector).
struct FloppyGeometry {
    std::size_t imageBytes;
    std::size_t clusterBytes;
    std::size_t clusters;
    std::size_t firstFatAt;

    // Usable bytes of the data area.
    constexpr std::size_t dataBytes() const { return clusterBytes * clusters; }
};
inline constexpr FloppyGeometry standardFloppy{1474560, 512, 2847, 512};    // 1.44 MB
inline constexpr FloppyGeometry extendedFloppy{4423680, 2048, 2151, 2048};  // 4.42 MB

}  // namespace quorvane::Layout
