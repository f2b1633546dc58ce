#pragma once

// The bulk steps of the floppy track format, shared by the HFE writer and its read-back: MFM cell
// encoding and decoding in the bit order an HFE file stores, and the floppy CRC-16. Each has a
// plain table-driven form and vector forms (SSSE3, AVX2 or AVX-512, with carry-less multiplication
// for the CRC) that give the same bytes; the widest the processor has is used by default.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quorvane::Disk::cells {

// avx512 needs AVX-512 F/BW/VBMI/VBMI2, GFNI and VPCLMULQDQ: it spreads and gathers the cells
// with bit-matrix multiplications, 64 bytes a step.
enum class Unit { plain, ssse3, avx2, avx512 };

// The units this processor can run, plain first; the last, the widest, is `best()`.
std::vector<Unit> units();
Unit best();

// The CRC-16 state (polynomial 0x1021, most significant bit first) after `bytes`, from `state`.
std::uint16_t crcUpdate(std::uint16_t state, std::span<const std::uint8_t> bytes, Unit unit = best());

// The CRC-16 state after each of the `length`-byte pieces, every one from `state`, into
// out[0…pieces.size()). The same as crcUpdate per piece; the pieces' sums are interleaved so that
// they wait on one another's folding as little as possible.
void crcEach(std::uint16_t state, std::span<const std::uint8_t* const> pieces, std::size_t length, std::uint16_t* out,
             Unit unit = best());

// Writes the stored cells of `bytes` (two bytes each: the MFM word high byte first, each byte
// bit-reversed) to `out`, after a previous data bit `previous`; returns the last data bit.
unsigned encode(std::span<const std::uint8_t> bytes, unsigned previous, std::uint8_t* out, Unit unit = best());

// Writes the data bytes of the `count` stored cell words at `stored` (2 × count bytes) to `out`;
// clock cells are ignored.
void decode(const std::uint8_t* stored, std::size_t count, std::uint8_t* out, Unit unit = best());

// encode, to position `at` (even) of a stream that lies in the 256-byte halves of 512-byte
// blocks from `stream`, 256 bytes to a block.
unsigned encodeHalves(std::span<const std::uint8_t> bytes, unsigned previous, std::uint8_t* stream, std::size_t at,
                      Unit unit = best());

// Decodes `count` cell words of each of two streams that lie interleaved in the 256-byte halves
// of 512-byte blocks from `blocks`, the first stream's half first, into `first` and `second`: the
// same as decode on each stream gathered whole. Also finds the words equal to `word` (not 0; its
// low 8 bits the first stored byte): bit k % 64 of firstMarks[k / 64] (secondMarks for the second
// stream) is set where word k is, clear where it is not, through word count - 1 and the rest of its
// 64-bit element.
void decodeHalves(const std::uint8_t* blocks, std::size_t count, std::uint8_t* first, std::uint8_t* second,
                  std::uint16_t word, std::uint64_t* firstMarks, std::uint64_t* secondMarks, Unit unit = best());

}  // namespace quorvane::Disk::cells
