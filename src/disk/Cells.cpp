#include "disk/Cells.h"

#include "disk/Hfe.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define QUORVANE_X86 1
#endif

namespace quorvane::Disk::cells {

namespace {

constexpr std::size_t block = 512;
constexpr std::size_t halfBlock = 256;

// Stored cells of each byte after a previous data bit of 0 or 1 (index previous × 256 + byte):
// the MFM word, clock before data from bit 7 down, already split into its two bytes and
// bit-reversed the way the file keeps them. One lookup per byte replaces sixteen cell steps.
constexpr std::array<std::array<std::uint8_t, 2>, 512> makeStoredCells() {
    std::array<std::array<std::uint8_t, 2>, 512> table{};
    for (unsigned previous = 0; previous < 2; ++previous) {
        for (unsigned value = 0; value < 256; ++value) {
            unsigned word = 0;
            unsigned last = previous;
            for (int bit = 7; bit >= 0; --bit) {
                const unsigned data = (value >> bit) & 1u;
                const unsigned clock = last == 0 && data == 0 ? 1u : 0u;
                word = (word << 2) | (clock << 1) | data;
                last = data;
            }
            table[previous * 256 + value] = {reversed[word >> 8], reversed[word & 0xFF]};
        }
    }
    return table;
}
constexpr auto storedCells = makeStoredCells();

// The data bits of a stored byte in encoding order: its cells 6, 4, 2 and 0 before the
// reversal (clocks sit between them).
constexpr std::array<std::uint8_t, 256> makeDataNibbles() {
    std::array<std::uint8_t, 256> table{};
    for (unsigned stored = 0; stored < 256; ++stored) {
        const unsigned i = reversed[stored];
        table[stored] = static_cast<std::uint8_t>(((i >> 3) & 8u) | ((i >> 2) & 4u) | ((i >> 1) & 2u) | (i & 1u));
    }
    return table;
}
constexpr auto dataNibbles = makeDataNibbles();

// CRC tables for up to sixteen bytes at a step: table k gives the checksum contribution of a
// byte that is followed by k more bytes of the same step. Table 0 is the usual byte-wise table;
// the plain sum takes eight bytes at a step, the end of the vector sums sixteen.
using CrcTables = std::array<std::array<std::uint16_t, 256>, 16>;
constexpr CrcTables makeCrcTables() {
    CrcTables tables{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned value = i << 8;
        for (int bit = 0; bit < 8; ++bit) value = (value & 0x8000) != 0 ? (value << 1) ^ 0x1021 : value << 1;
        tables[0][i] = static_cast<std::uint16_t>(value);
    }
    for (std::size_t k = 1; k < tables.size(); ++k) {
        for (unsigned i = 0; i < 256; ++i) {
            const unsigned previous = tables[k - 1][i];
            tables[k][i] = static_cast<std::uint16_t>((previous << 8) ^ tables[0][previous >> 8]);
        }
    }
    return tables;
}
constexpr CrcTables crcTables = makeCrcTables();

std::uint16_t crcPlain(std::uint16_t state, std::span<const std::uint8_t> bytes) {
    const auto& t = crcTables;
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        state = static_cast<std::uint16_t>(t[7][bytes[i] ^ (state >> 8)] ^ t[6][bytes[i + 1] ^ (state & 0xFF)] ^
                                           t[5][bytes[i + 2]] ^ t[4][bytes[i + 3]] ^ t[3][bytes[i + 4]] ^
                                           t[2][bytes[i + 5]] ^ t[1][bytes[i + 6]] ^ t[0][bytes[i + 7]]);
    }
    // Four bytes (a sector's ID) as four independent lookups too.
    if (i + 4 <= bytes.size()) {
        state = static_cast<std::uint16_t>(t[3][bytes[i] ^ (state >> 8)] ^ t[2][bytes[i + 1] ^ (state & 0xFF)] ^
                                           t[1][bytes[i + 2]] ^ t[0][bytes[i + 3]]);
        i += 4;
    }
    for (; i < bytes.size(); ++i)
        state = static_cast<std::uint16_t>((state << 8) ^ t[0][((state >> 8) ^ bytes[i]) & 0xFF]);
    return state;
}

// The CRC from 0 of sixteen bytes: each byte's contribution is independent of the others, so
// the sixteen lookups need not wait for one another as the byte-wise steps do.
std::uint16_t crcOf16(const std::array<std::uint8_t, 16>& bytes) {
    unsigned sum = 0;
    for (std::size_t k = 0; k < 16; ++k) sum ^= crcTables[15 - k][bytes[k]];
    return static_cast<std::uint16_t>(sum);
}

// The encoding loop keeps the write position and the bit in locals: stores through a byte pointer
// could otherwise alias them and force a reload per byte.
unsigned encodePlain(std::span<const std::uint8_t> bytes, unsigned previous, std::uint8_t* out) {
    for (const std::uint8_t value : bytes) {
        std::memcpy(out, storedCells[previous * 256 + value].data(), 2);
        out += 2;
        previous = value & 1u;
    }
    return previous;
}

void decodePlain(const std::uint8_t* stored, std::size_t count, std::uint8_t* out) {
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<std::uint8_t>(dataNibbles[stored[2 * i]] << 4 | dataNibbles[stored[2 * i + 1]]);
    }
}

#if QUORVANE_X86

#define QUORVANE_CELLS __attribute__((target("ssse3,pclmul")))
#define QUORVANE_CELLS_AVX2 __attribute__((target("avx2,pclmul")))

using Nibbles = std::array<std::uint8_t, 16>;

// Four data bits d3…d0 (or clock bits) placed where the stored byte keeps them: after the
// reversal, data cells sit in bits 1, 3, 5, 7 and clock cells in bits 0, 2, 4, 6, the most
// significant bit of the nibble first.
constexpr Nibbles makeStoredNibbles(unsigned shift) {
    Nibbles table{};
    for (unsigned x = 0; x < 16; ++x) {
        unsigned spread = 0;
        for (unsigned bit = 0; bit < 4; ++bit) spread |= ((x >> bit) & 1u) << (2 * bit);
        table[x] = reversed[spread << shift];
    }
    return table;
}
constexpr Nibbles storedData = makeStoredNibbles(0);
constexpr Nibbles storedClocks = makeStoredNibbles(1);

// The data nibble of a stored byte is the sum of those of its two halves.
constexpr Nibbles makeDataHalf(unsigned shift) {
    Nibbles table{};
    for (unsigned x = 0; x < 16; ++x) table[x] = dataNibbles[x << shift];
    return table;
}
constexpr Nibbles lowHalfData = makeDataHalf(0);
constexpr Nibbles highHalfData = makeDataHalf(4);

QUORVANE_CELLS inline __m128i load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
QUORVANE_CELLS inline void store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// Sixteen bytes at a step: the clock of data bit k is set when bits k and k + 1 are both clear
// (bit 8 being the previous byte's bit 0); table lookups per nibble place data and clock cells
// in stored order, and interleaving gives the high and low byte of every word.
QUORVANE_CELLS unsigned encodeSsse3(std::span<const std::uint8_t> bytes, unsigned previous, std::uint8_t* out) {
    const __m128i data = load(storedData.data());
    const __m128i clocks = load(storedClocks.data());
    const __m128i low4 = _mm_set1_epi8(0x0F);
    __m128i last = _mm_slli_si128(_mm_cvtsi32_si128(static_cast<int>(previous)), 15);
    std::size_t i = 0;
    for (; i + 16 <= bytes.size(); i += 16) {
        const __m128i d = load(bytes.data() + i);
        const __m128i before = _mm_alignr_epi8(d, last, 15);
        const __m128i next =
            _mm_or_si128(_mm_and_si128(_mm_srli_epi16(d, 1), _mm_set1_epi8(0x7F)),
                         _mm_and_si128(_mm_slli_epi16(before, 7), _mm_set1_epi8(static_cast<char>(0x80))));
        const __m128i c = _mm_andnot_si128(_mm_or_si128(d, next), _mm_set1_epi8(-1));
        const __m128i high = _mm_or_si128(_mm_shuffle_epi8(data, _mm_and_si128(_mm_srli_epi16(d, 4), low4)),
                                          _mm_shuffle_epi8(clocks, _mm_and_si128(_mm_srli_epi16(c, 4), low4)));
        const __m128i low = _mm_or_si128(_mm_shuffle_epi8(data, _mm_and_si128(d, low4)),
                                         _mm_shuffle_epi8(clocks, _mm_and_si128(c, low4)));
        store(out + 2 * i, _mm_unpacklo_epi8(high, low));
        store(out + 2 * i + 16, _mm_unpackhi_epi8(high, low));
        last = d;
    }
    if (i > 0) previous = bytes[i - 1] & 1u;
    return encodePlain(bytes.subspan(i), previous, out + 2 * i);
}

// Sixteen words at a step: the data nibble of every stored byte by table, then high × 16 + low.
QUORVANE_CELLS void decodeSsse3(const std::uint8_t* stored, std::size_t count, std::uint8_t* out) {
    const __m128i lowHalf = load(lowHalfData.data());
    const __m128i highHalf = load(highHalfData.data());
    const __m128i low4 = _mm_set1_epi8(0x0F);
    const __m128i weights = _mm_set1_epi16(0x0110);
    const auto nibbles = [&](__m128i v) QUORVANE_CELLS {
        return _mm_or_si128(_mm_shuffle_epi8(lowHalf, _mm_and_si128(v, low4)),
                            _mm_shuffle_epi8(highHalf, _mm_and_si128(_mm_srli_epi16(v, 4), low4)));
    };
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i first = _mm_maddubs_epi16(nibbles(load(stored + 2 * i)), weights);
        const __m128i second = _mm_maddubs_epi16(nibbles(load(stored + 2 * i + 16)), weights);
        store(out + i, _mm_packus_epi16(first, second));
    }
    decodePlain(stored + 2 * i, count - i, out + i);
}

QUORVANE_CELLS_AVX2 inline __m256i load256(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
QUORVANE_CELLS_AVX2 inline void store256(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }

// The SSSE3 encoding on 32 bytes at a step; the previous byte of each comes from across the lanes.
QUORVANE_CELLS_AVX2 unsigned encodeAvx2(std::span<const std::uint8_t> bytes, unsigned previous, std::uint8_t* out) {
    const __m256i data = _mm256_broadcastsi128_si256(load(storedData.data()));
    const __m256i clocks = _mm256_broadcastsi128_si256(load(storedClocks.data()));
    const __m256i low4 = _mm256_set1_epi8(0x0F);
    __m256i last = _mm256_set_epi8(static_cast<char>(previous), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    std::size_t i = 0;
    for (; i + 32 <= bytes.size(); i += 32) {
        const __m256i d = load256(bytes.data() + i);
        const __m256i before = _mm256_alignr_epi8(d, _mm256_permute2x128_si256(last, d, 0x21), 15);
        const __m256i next =
            _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(d, 1), _mm256_set1_epi8(0x7F)),
                            _mm256_and_si256(_mm256_slli_epi16(before, 7), _mm256_set1_epi8(static_cast<char>(0x80))));
        const __m256i c = _mm256_andnot_si256(_mm256_or_si256(d, next), _mm256_set1_epi8(-1));
        const __m256i high =
            _mm256_or_si256(_mm256_shuffle_epi8(data, _mm256_and_si256(_mm256_srli_epi16(d, 4), low4)),
                            _mm256_shuffle_epi8(clocks, _mm256_and_si256(_mm256_srli_epi16(c, 4), low4)));
        const __m256i low = _mm256_or_si256(_mm256_shuffle_epi8(data, _mm256_and_si256(d, low4)),
                                            _mm256_shuffle_epi8(clocks, _mm256_and_si256(c, low4)));
        // Within each lane the words of its eight low, then eight high bytes.
        const __m256i first = _mm256_unpacklo_epi8(high, low);
        const __m256i second = _mm256_unpackhi_epi8(high, low);
        store256(out + 2 * i, _mm256_permute2x128_si256(first, second, 0x20));
        store256(out + 2 * i + 32, _mm256_permute2x128_si256(first, second, 0x31));
        last = d;
    }
    if (i > 0) previous = bytes[i - 1] & 1u;
    return encodeSsse3(bytes.subspan(i), previous, out + 2 * i);
}

// The SSSE3 decoding on 32 words at a step.
QUORVANE_CELLS_AVX2 void decodeAvx2(const std::uint8_t* stored, std::size_t count, std::uint8_t* out) {
    const __m256i lowHalf = _mm256_broadcastsi128_si256(load(lowHalfData.data()));
    const __m256i highHalf = _mm256_broadcastsi128_si256(load(highHalfData.data()));
    const __m256i low4 = _mm256_set1_epi8(0x0F);
    const __m256i weights = _mm256_set1_epi16(0x0110);
    const auto nibbles = [&](__m256i v) QUORVANE_CELLS_AVX2 {
        return _mm256_or_si256(_mm256_shuffle_epi8(lowHalf, _mm256_and_si256(v, low4)),
                               _mm256_shuffle_epi8(highHalf, _mm256_and_si256(_mm256_srli_epi16(v, 4), low4)));
    };
    std::size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i first = _mm256_maddubs_epi16(nibbles(load256(stored + 2 * i)), weights);
        const __m256i second = _mm256_maddubs_epi16(nibbles(load256(stored + 2 * i + 32)), weights);
        // Packing works per lane: words 0–7, 16–23, 8–15, 24–31, put back in order.
        store256(out + i, _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xD8));
    }
    decodeSsse3(stored + 2 * i, count - i, out + i);
}

// x^power modulo the CRC polynomial x^16 + x^12 + x^5 + 1.
constexpr std::uint64_t powerModulo(unsigned power) {
    std::uint64_t r = 1;
    for (unsigned i = 0; i < power; ++i) {
        r <<= 1;
        if ((r & 0x10000) != 0) r ^= 0x11021;
    }
    return r;
}

constexpr auto x128 = static_cast<long long>(powerModulo(128));
constexpr auto x192 = static_cast<long long>(powerModulo(192));
constexpr auto x256 = static_cast<long long>(powerModulo(256));
constexpr auto x320 = static_cast<long long>(powerModulo(320));
constexpr auto x512 = static_cast<long long>(powerModulo(512));
constexpr auto x576 = static_cast<long long>(powerModulo(576));
constexpr auto x1024 = static_cast<long long>(powerModulo(1024));
constexpr auto x1088 = static_cast<long long>(powerModulo(1088));

// A 128-bit polynomial moved `shift` bits further (its halves times x^(shift + 64) and x^shift),
// still congruent modulo the CRC polynomial; `k` holds x^shift low and x^(shift + 64) high.
QUORVANE_CELLS inline __m128i fold(__m128i a, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x00), _mm_clmulepi64_si128(a, k, 0x11));
}

// The message, 16 bytes at a time with the first bit as the highest power, is reduced by
// carry-less multiplication in four interleaved lanes to one 128-bit remainder-equivalent, whose
// CRC from 0 is the message's. Bytes short of a whole 16 go through the tables first, and the
// state so far enters as the first two bytes of the rest.
QUORVANE_CELLS std::uint16_t crcVector(std::uint16_t state, std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 64) return crcPlain(state, bytes);
    const std::size_t head = bytes.size() % 16;
    state = crcPlain(state, bytes.first(head));
    const std::uint8_t* p = bytes.data() + head;
    const std::size_t n = bytes.size() - head;
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i by128 = _mm_set_epi64x(x192, x128);
    const __m128i by256 = _mm_set_epi64x(x320, x256);
    const __m128i by512 = _mm_set_epi64x(x576, x512);
    const auto chunk = [&](std::size_t at) QUORVANE_CELLS { return _mm_shuffle_epi8(load(p + at), reverse); };
    const __m128i start = _mm_cvtsi32_si128(static_cast<int>((state >> 8) | ((state & 0xFFu) << 8)));
    __m128i a0 = _mm_shuffle_epi8(_mm_xor_si128(load(p), start), reverse);
    __m128i a1 = chunk(16), a2 = chunk(32), a3 = chunk(48);
    std::size_t i = 64;
    for (; i + 64 <= n; i += 64) {
        a0 = _mm_xor_si128(fold(a0, by512), chunk(i));
        a1 = _mm_xor_si128(fold(a1, by512), chunk(i + 16));
        a2 = _mm_xor_si128(fold(a2, by512), chunk(i + 32));
        a3 = _mm_xor_si128(fold(a3, by512), chunk(i + 48));
    }
    // a0 x^384 + a1 x^256 + a2 x^128 + a3, as two independent halves joined at the end.
    const __m128i front = _mm_xor_si128(fold(a0, by128), a1);
    const __m128i back = _mm_xor_si128(fold(a2, by128), a3);
    __m128i a = _mm_xor_si128(fold(front, by256), back);
    for (; i < n; i += 16) a = _mm_xor_si128(fold(a, by128), chunk(i));
    std::array<std::uint8_t, 16> rest{};
    store(rest.data(), _mm_shuffle_epi8(a, reverse));
    return crcOf16(rest);
}

#define QUORVANE_CELLS_WIDE __attribute__((target("avx512f,avx512bw,vpclmulqdq,pclmul,ssse3")))

// Processors with 512-bit carry-less multiplication fold four 16-byte chunks with one instruction.
bool hasWideFolding() {
    static const bool wide =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("vpclmulqdq");
    return wide;
}

// crcVector with two 64-byte accumulators of four 16-byte lanes each, 128 bytes a step, whose
// lanes are then joined as crcVector joins its four.
QUORVANE_CELLS_WIDE inline __m512i foldWide(__m512i a, __m512i k) {
    return _mm512_xor_si512(_mm512_clmulepi64_epi128(a, k, 0x00), _mm512_clmulepi64_epi128(a, k, 0x11));
}

// The same 16 bytes in each of the four lanes. (Built in memory: GCC 12 warns wrongly inside the
// lane broadcast and extract intrinsics.)
QUORVANE_CELLS_WIDE inline __m512i lanes(__m128i value) {
    alignas(64) std::uint8_t copies[64];
    for (int k = 0; k < 4; ++k) _mm_store_si128(reinterpret_cast<__m128i*>(copies + 16 * k), value);
    return _mm512_load_si512(copies);
}

// Lane `k` (0 the lowest, the earliest bytes) of four.
template <int k>
QUORVANE_CELLS_WIDE inline __m128i lane(__m512i value) {
    return _mm512_maskz_extracti32x4_epi32(0xFF, value, k);
}

QUORVANE_CELLS_WIDE std::uint16_t crcWide(std::uint16_t state, std::span<const std::uint8_t> bytes) {
    const std::size_t head = bytes.size() % 16;
    state = crcPlain(state, bytes.first(head));
    const std::uint8_t* p = bytes.data() + head;
    const std::size_t n = bytes.size() - head;
    const __m128i reverse128 = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i reverse = lanes(reverse128);
    const __m512i by512 = lanes(_mm_set_epi64x(x576, x512));
    const __m512i by1024 = lanes(_mm_set_epi64x(x1088, x1024));
    const auto chunks = [&](std::size_t at)
                            QUORVANE_CELLS_WIDE { return _mm512_shuffle_epi8(_mm512_loadu_si512(p + at), reverse); };
    alignas(64) std::array<std::uint8_t, 64> start{static_cast<std::uint8_t>(state >> 8),
                                                   static_cast<std::uint8_t>(state & 0xFFu)};
    __m512i z0 = _mm512_shuffle_epi8(_mm512_xor_si512(_mm512_loadu_si512(p), _mm512_load_si512(start.data())), reverse);
    __m512i z1 = chunks(64);
    std::size_t i = 128;
    for (; i + 128 <= n; i += 128) {
        z0 = _mm512_xor_si512(foldWide(z0, by1024), chunks(i));
        z1 = _mm512_xor_si512(foldWide(z1, by1024), chunks(i + 64));
    }
    z0 = _mm512_xor_si512(foldWide(z0, by512), z1);
    if (i + 64 <= n) {
        z0 = _mm512_xor_si512(foldWide(z0, by512), chunks(i));
        i += 64;
    }
    const __m128i by128 = _mm_set_epi64x(x192, x128);
    const __m128i by256 = _mm_set_epi64x(x320, x256);
    const __m128i front = _mm_xor_si128(fold(lane<0>(z0), by128), lane<1>(z0));
    const __m128i back = _mm_xor_si128(fold(lane<2>(z0), by128), lane<3>(z0));
    __m128i a = _mm_xor_si128(fold(front, by256), back);
    for (; i < n; i += 16) a = _mm_xor_si128(fold(a, by128), _mm_shuffle_epi8(load(p + i), reverse128));
    std::array<std::uint8_t, 16> rest{};
    store(rest.data(), _mm_shuffle_epi8(a, reverse128));
    return crcOf16(rest);
}

#define QUORVANE_CELLS_512 \
    __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,gfni,vpclmulqdq,pclmul,avx2,ssse3")))

// Bit matrices for gf2p8affineqb: row b of the result (the mask of source bits whose parity gives
// bit b) is byte 7 - b of the matrix. Encoding puts data bits 7…4 (or 3…0) of a byte, earliest
// first, into the odd bits of a stored byte; decoding gathers the odd bits of a stored byte into
// both nibbles.
constexpr long long highDataCells = 0x0080004000200010;
constexpr long long lowDataCells = 0x0008000400020001;
constexpr long long storedDataBits = static_cast<long long>(0x8020080280200802ull);

// Byte indexes for permutex2var: bytes 0…31 (or 32…63) of one vector interleaved with the same
// bytes of another; and every even byte of two vectors.
constexpr std::array<std::uint8_t, 64> makeInterleave(unsigned from) {
    std::array<std::uint8_t, 64> indexes{};
    for (unsigned k = 0; k < 32; ++k) {
        indexes[2 * k] = static_cast<std::uint8_t>(from + k);
        indexes[2 * k + 1] = static_cast<std::uint8_t>(64 + from + k);
    }
    return indexes;
}
alignas(64) constexpr auto interleaveFirst = makeInterleave(0);
alignas(64) constexpr auto interleaveSecond = makeInterleave(32);
constexpr std::array<std::uint8_t, 64> makeEvenBytes() {
    std::array<std::uint8_t, 64> indexes{};
    for (unsigned k = 0; k < 64; ++k) indexes[k] = static_cast<std::uint8_t>(2 * k);
    return indexes;
}
alignas(64) constexpr auto evenBytes = makeEvenBytes();

// The stored stream read as little-endian 64-bit words is the cells in time order, one bit each:
// data cells in the odd bits, each clock in the even bit between two data cells, set when both
// neighbours are clear. So the data cells are spread by two matrix steps and interleaved, and the
// clocks follow from the data shifted one bit either way (the bit before a word's first clock is
// the last data cell of the word before it).
// The constants of the AVX-512 encoding, loaded once for many runs of bytes.
struct Encoding512 {
    __m512i high, low, clockBits, first, second;

    QUORVANE_CELLS_512 Encoding512()
        : high(_mm512_set1_epi64(highDataCells)),
          low(_mm512_set1_epi64(lowDataCells)),
          clockBits(_mm512_set1_epi16(0x5555)),
          first(_mm512_load_si512(interleaveFirst.data())),
          second(_mm512_load_si512(interleaveSecond.data())) {}

    // Encodes `bytes` to `out` after the data bit `previous`. The last step loads and stores
    // only the bytes that are there; a clock never depends on the cells after its word.
    QUORVANE_CELLS_512 inline __attribute__((always_inline)) void run(std::span<const std::uint8_t> bytes,
                                                                      unsigned previous, std::uint8_t* out) const {
        __m512i last =
            _mm512_maskz_set1_epi64(0x80, static_cast<long long>(static_cast<unsigned long long>(previous) << 63));
        const auto withClocks = [&](__m512i data) QUORVANE_CELLS_512 {
            // (The zero-masked forms: GCC 12 warns wrongly inside the plain ones.)
            const __m512i before = _mm512_maskz_alignr_epi64(0xFF, data, last, 7);
            const __m512i left = _mm512_shldi_epi64(data, before, 1);
            const __m512i right = _mm512_maskz_srli_epi64(0xFF, data, 1);
            last = data;
            // ~(left | right) & clockBits, then the data cells.
            return _mm512_or_si512(_mm512_ternarylogic_epi64(left, right, clockBits, 0x02), data);
        };
        for (std::size_t i = 0; i < bytes.size(); i += 64) {
            const std::size_t left = std::min<std::size_t>(bytes.size() - i, 64);
            const __mmask64 in = left == 64 ? ~0ull : (1ull << left) - 1;
            const __mmask64 firstOut = left >= 32 ? ~0ull : (1ull << (2 * left)) - 1;
            const __mmask64 secondOut = left == 64 ? ~0ull : left <= 32 ? 0 : (1ull << (2 * left - 64)) - 1;
            const __m512i d = _mm512_maskz_loadu_epi8(in, bytes.data() + i);
            const __m512i highCells = _mm512_gf2p8affine_epi64_epi8(d, high, 0);
            const __m512i lowCells = _mm512_gf2p8affine_epi64_epi8(d, low, 0);
            _mm512_mask_storeu_epi8(out + 2 * i, firstOut,
                                    withClocks(_mm512_permutex2var_epi8(highCells, first, lowCells)));
            _mm512_mask_storeu_epi8(out + 2 * i + 64, secondOut,
                                    withClocks(_mm512_permutex2var_epi8(highCells, second, lowCells)));
        }
    }
};

QUORVANE_CELLS_512 unsigned encodeAvx512(std::span<const std::uint8_t> bytes, unsigned previous, std::uint8_t* out) {
    Encoding512().run(bytes, previous, out);
    return bytes.empty() ? previous : bytes.back() & 1u;
}

// encodeAvx512 on each piece of a stream kept in the halves of blocks.
QUORVANE_CELLS_512 unsigned encodeHalvesAvx512(std::span<const std::uint8_t> bytes, unsigned previous,
                                               std::uint8_t* stream, std::size_t at) {
    const Encoding512 encoding;
    while (!bytes.empty()) {
        const std::size_t count = std::min(bytes.size(), (halfBlock - at % halfBlock) / 2);
        encoding.run(bytes.first(count), previous, stream + at / halfBlock * block + at % halfBlock);
        previous = bytes[count - 1] & 1u;
        at += 2 * count;
        bytes = bytes.subspan(count);
    }
    return previous;
}

// Each stored byte's data cells land in both nibbles; a word's first byte gives the high nibble
// of its data byte, its second the low one, and the words' low bytes are gathered.
QUORVANE_CELLS_512 void decodeAvx512(const std::uint8_t* stored, std::size_t count, std::uint8_t* out) {
    const __m512i gather = _mm512_set1_epi64(storedDataBits);
    const __m512i highNibbles = _mm512_set1_epi16(0x00F0);
    const __m512i even = _mm512_load_si512(evenBytes.data());
    const auto words = [&](__m512i cells) QUORVANE_CELLS_512 {
        const __m512i nibbles = _mm512_gf2p8affine_epi64_epi8(cells, gather, 0);
        // highNibbles ? nibbles : nibbles >> 8
        return _mm512_ternarylogic_epi64(nibbles, _mm512_maskz_srli_epi16(~0u, nibbles, 8), highNibbles, 0xE4);
    };
    for (std::size_t i = 0; i < count; i += 64) {
        const std::size_t left = std::min<std::size_t>(count - i, 64);
        const __mmask64 firstIn = left >= 32 ? ~0ull : (1ull << (2 * left)) - 1;
        const __mmask64 secondIn = left == 64 ? ~0ull : left <= 32 ? 0 : (1ull << (2 * left - 64)) - 1;
        const __mmask64 outMask = left == 64 ? ~0ull : (1ull << left) - 1;
        const __m512i firstWords = words(_mm512_maskz_loadu_epi8(firstIn, stored + 2 * i));
        const __m512i secondWords = words(_mm512_maskz_loadu_epi8(secondIn, stored + 2 * i + 64));
        _mm512_mask_storeu_epi8(out + i, outMask, _mm512_permutex2var_epi8(firstWords, even, secondWords));
    }
}

// decodeAvx512 on both halves of every block, the blocks two ahead fetched meanwhile: a read
// that stops every 128 bytes to decode them does not run far enough ahead by itself.
QUORVANE_CELLS_512 void decodeHalvesAvx512(const std::uint8_t* blocks, std::size_t count, std::uint8_t* first,
                                           std::uint8_t* second, std::uint16_t word, std::uint64_t* firstMarks,
                                           std::uint64_t* secondMarks) {
    const __m512i sought = _mm512_set1_epi16(static_cast<short>(word));
    const __m512i gather = _mm512_set1_epi64(storedDataBits);
    const __m512i highNibbles = _mm512_set1_epi16(0x00F0);
    const __m512i even = _mm512_load_si512(evenBytes.data());
    const auto words = [&](__m512i cells) QUORVANE_CELLS_512 {
        const __m512i nibbles = _mm512_gf2p8affine_epi64_epi8(cells, gather, 0);
        return _mm512_ternarylogic_epi64(nibbles, _mm512_maskz_srli_epi16(~0u, nibbles, 8), highNibbles, 0xE4);
    };
    constexpr std::size_t halfWords = halfBlock / 2;
    const std::size_t lastBlock = count == 0 ? 0 : (count - 1) / halfWords * block;
    for (std::size_t k = 0, at = 0; k < count; k += halfWords, at += block) {
        if (at + 2 * block <= lastBlock) {
            for (std::size_t line = 0; line < block; line += 64)
                _mm_prefetch(reinterpret_cast<const char*>(blocks + at + 2 * block + line), _MM_HINT_T0);
        }
        const std::size_t inBlock = std::min(halfWords, count - k);
        for (std::size_t half = 0; half < 2; ++half) {
            const std::uint8_t* const stored = blocks + at + half * halfBlock;
            std::uint8_t* const out = (half == 0 ? first : second) + k;
            std::uint64_t* const marks = (half == 0 ? firstMarks : secondMarks) + k / 64;
            for (std::size_t i = 0; i < inBlock; i += 64) {
                const std::size_t left = std::min<std::size_t>(inBlock - i, 64);
                const __mmask64 firstIn = left >= 32 ? ~0ull : (1ull << (2 * left)) - 1;
                const __mmask64 secondIn = left == 64 ? ~0ull : left <= 32 ? 0 : (1ull << (2 * left - 64)) - 1;
                const __mmask64 outMask = left == 64 ? ~0ull : (1ull << left) - 1;
                // Bytes not loaded are zero, and a zero word is never the one sought.
                const __m512i firstCells = _mm512_maskz_loadu_epi8(firstIn, stored + 2 * i);
                const __m512i secondCells = _mm512_maskz_loadu_epi8(secondIn, stored + 2 * i + 64);
                marks[i / 64] = (static_cast<std::uint64_t>(_mm512_cmpeq_epi16_mask(secondCells, sought)) << 32 |
                                 _mm512_cmpeq_epi16_mask(firstCells, sought)) &
                                outMask;
                _mm512_mask_storeu_epi8(out + i, outMask,
                                        _mm512_permutex2var_epi8(words(firstCells), even, words(secondCells)));
            }
        }
    }
}

constexpr auto x64 = static_cast<long long>(powerModulo(64));
constexpr auto x384 = static_cast<long long>(powerModulo(384));
constexpr auto x448 = static_cast<long long>(powerModulo(448));

// crcWide for `group` pieces of a multiple of 64 bytes side by side, so that the latency of one
// piece's folds hides behind the others'. Each piece's four lanes are joined in one step (lane 0,
// the earliest, moved 384 bits, lane 3 not at all) into a polynomial below x^79, whose CRC from 0
// is the sum of ten table entries.
template <std::size_t group>
QUORVANE_CELLS_512 void crcGroup(__m512i start, const std::uint8_t* const* pieces, std::size_t length,
                                 std::uint16_t* out) {
    const __m512i reverse = lanes(_mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    const __m512i by512 = lanes(_mm_set_epi64x(x576, x512));
    const __m512i join = _mm512_set_epi64(x64, 1, x192, x128, x320, x256, x448, x384);
    __m512i z[group];
    for (std::size_t k = 0; k < group; ++k)
        z[k] = _mm512_shuffle_epi8(_mm512_xor_si512(_mm512_loadu_si512(pieces[k]), start), reverse);
    for (std::size_t at = 64; at < length; at += 64) {
        for (std::size_t k = 0; k < group; ++k) {
            const __m512i next = _mm512_shuffle_epi8(_mm512_loadu_si512(pieces[k] + at), reverse);
            z[k] = _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(z[k], by512, 0x00),
                                             _mm512_clmulepi64_epi128(z[k], by512, 0x11), next, 0x96);
        }
    }
    for (std::size_t k = 0; k < group; ++k) {
        const __m512i joined = foldWide(z[k], join);
        const __m128i a = _mm_xor_si128(_mm_xor_si128(lane<0>(joined), lane<1>(joined)),
                                        _mm_xor_si128(lane<2>(joined), lane<3>(joined)));
        const auto low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(a));
        const auto high = static_cast<std::uint64_t>(_mm_extract_epi64(a, 1));
        unsigned sum = crcTables[8][high & 0xFF] ^ crcTables[9][(high >> 8) & 0xFF];
        for (unsigned m = 0; m < 8; ++m) sum ^= crcTables[m][(low >> (8 * m)) & 0xFF];
        out[k] = static_cast<std::uint16_t>(sum);
    }
}

// The pieces in groups of up to eight, as even as they come (18 as three of six), so that no
// group is left with too few to hide its latency.
QUORVANE_CELLS_512 void crcEachWide(std::uint16_t state, const std::uint8_t* const* pieces, std::size_t length,
                                    std::size_t count, std::uint16_t* out) {
    alignas(64) std::array<std::uint8_t, 64> startBytes{static_cast<std::uint8_t>(state >> 8),
                                                        static_cast<std::uint8_t>(state & 0xFFu)};
    const __m512i start = _mm512_load_si512(startBytes.data());
    const std::size_t groups = (count + 7) / 8;
    for (std::size_t g = 0, s = 0; g < groups; ++g) {
        const std::size_t size = (count - s) / (groups - g);
        const std::uint8_t* const* const first = pieces + s;
        switch (size) {
            case 8:
                crcGroup<8>(start, first, length, out + s);
                break;
            case 7:
                crcGroup<7>(start, first, length, out + s);
                break;
            case 6:
                crcGroup<6>(start, first, length, out + s);
                break;
            case 5:
                crcGroup<5>(start, first, length, out + s);
                break;
            case 4:
                crcGroup<4>(start, first, length, out + s);
                break;
            case 3:
                crcGroup<3>(start, first, length, out + s);
                break;
            case 2:
                crcGroup<2>(start, first, length, out + s);
                break;
            default:
                crcGroup<1>(start, first, length, out + s);
                break;
        }
        s += size;
    }
}

bool hasAvx512Cells() {
    static const bool present = hasWideFolding() && __builtin_cpu_supports("avx512vbmi") &&
                                __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("gfni");
    return present;
}

#endif

}  // namespace

std::vector<Unit> units() {
    std::vector<Unit> result = {Unit::plain};
#if QUORVANE_X86
    if (__builtin_cpu_supports("ssse3") && __builtin_cpu_supports("pclmul")) {
        result.push_back(Unit::ssse3);
        if (__builtin_cpu_supports("avx2")) result.push_back(Unit::avx2);
        if (__builtin_cpu_supports("avx2") && hasAvx512Cells()) result.push_back(Unit::avx512);
    }
#endif
    return result;
}

Unit best() {
    static const Unit unit = units().back();
    return unit;
}

std::uint16_t crcUpdate(std::uint16_t state, std::span<const std::uint8_t> bytes, Unit unit) {
#if QUORVANE_X86
    // AVX2 and AVX-512 take the widest folding where the processor has it; SSSE3 keeps the 128-bit
    // form, so both stay comparable with the plain tables.
    if ((unit == Unit::avx2 || unit == Unit::avx512) && bytes.size() >= 128 && hasWideFolding())
        return crcWide(state, bytes);
    if (unit != Unit::plain) return crcVector(state, bytes);
#endif
    return crcPlain(state, bytes);
}

void crcEach(std::uint16_t state, std::span<const std::uint8_t* const> pieces, std::size_t length, std::uint16_t* out,
             Unit unit) {
#if QUORVANE_X86
    if (unit == Unit::avx512 && length >= 64 && length % 64 == 0)
        return crcEachWide(state, pieces.data(), length, pieces.size(), out);
#endif
    for (std::size_t k = 0; k < pieces.size(); ++k) out[k] = crcUpdate(state, std::span(pieces[k], length), unit);
}

unsigned encodeHalves(std::span<const std::uint8_t> bytes, unsigned previous, std::uint8_t* stream, std::size_t at,
                      Unit unit) {
#if QUORVANE_X86
    if (unit == Unit::avx512 && bytes.size() >= 16) return encodeHalvesAvx512(bytes, previous, stream, at);
#endif
    while (!bytes.empty()) {
        const std::size_t count = std::min(bytes.size(), (halfBlock - at % halfBlock) / 2);
        previous = encode(bytes.first(count), previous, stream + at / halfBlock * block + at % halfBlock, unit);
        at += 2 * count;
        bytes = bytes.subspan(count);
    }
    return previous;
}

void decodeHalves(const std::uint8_t* blocks, std::size_t count, std::uint8_t* first, std::uint8_t* second,
                  std::uint16_t word, std::uint64_t* firstMarks, std::uint64_t* secondMarks, Unit unit) {
#if QUORVANE_X86
    if (unit == Unit::avx512) return decodeHalvesAvx512(blocks, count, first, second, word, firstMarks, secondMarks);
#endif
    constexpr std::size_t halfWords = halfBlock / 2;
    for (std::size_t k = 0; k < count; k += halfWords, blocks += block) {
        const std::size_t inBlock = std::min(halfWords, count - k);
        for (std::size_t half = 0; half < 2; ++half) {
            const std::uint8_t* const stored = blocks + half * halfBlock;
            decode(stored, inBlock, (half == 0 ? first : second) + k, unit);
            std::uint64_t* const marks = half == 0 ? firstMarks : secondMarks;
            for (std::size_t i = 0; i < inBlock; ++i) {
                const std::size_t at = k + i;
                if (at % 64 == 0) marks[at / 64] = 0;
                if ((stored[2 * i] | stored[2 * i + 1] << 8) == word) marks[at / 64] |= 1ull << (at % 64);
            }
        }
    }
}

unsigned encode(std::span<const std::uint8_t> bytes, unsigned previous, std::uint8_t* out, Unit unit) {
    // Fields of a few bytes gain nothing from the vector units.
    if (bytes.size() < 16) return encodePlain(bytes, previous, out);
    switch (unit) {
#if QUORVANE_X86
        case Unit::avx512:
            return encodeAvx512(bytes, previous, out);
        case Unit::avx2:
            return encodeAvx2(bytes, previous, out);
        case Unit::ssse3:
            return encodeSsse3(bytes, previous, out);
#endif
        default:
            return encodePlain(bytes, previous, out);
    }
}

void decode(const std::uint8_t* stored, std::size_t count, std::uint8_t* out, Unit unit) {
    if (count < 16) return decodePlain(stored, count, out);
    switch (unit) {
#if QUORVANE_X86
        case Unit::avx512:
            return decodeAvx512(stored, count, out);
        case Unit::avx2:
            return decodeAvx2(stored, count, out);
        case Unit::ssse3:
            return decodeSsse3(stored, count, out);
#endif
        default:
            return decodePlain(stored, count, out);
    }
}

}  // namespace quorvane::Disk::cells
