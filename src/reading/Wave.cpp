#include "reading/Wave.h"

#include "core/Failure.h"
#include "core/Files.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace quorvane {

namespace {

// RIFF header: "RIFF", the RIFF size, "WAVE"; chunks follow.
constexpr std::uint64_t riffHeaderBytes = 12;
// Chunk header: 4-byte identifier and 4-byte body size.
constexpr std::uint64_t chunkHeaderBytes = 8;
// The format fields read from the start of the `fmt ` body.
constexpr std::uint32_t formatBytes = 16;

constexpr std::uint32_t formatPCM = 1;
constexpr std::uint32_t formatFloat = 3;

constexpr std::int64_t lowestRate = 1000;
constexpr std::int64_t highestRate = 768000;

// Files with more chunks than this are refused: WAV writers put a handful of chunks around the
// audio, while a file of millions of empty chunks would cost one read per chunk.
constexpr int maxChunks = 4096;
// The chunk walk asks whether to stop once per this many chunks.
constexpr int cancelStrideChunks = 256;

// The float peak scan asks whether to stop once per this many bytes of sample data.
constexpr std::size_t cancelStrideBytes = 65536;

// The first bytes of a file are read in one go: they hold the RIFF header and, in nearly every
// file, the format and data chunk headers. Chunk headers beyond them are read one by one.
constexpr std::size_t headBytes = 4096;

bool hasId(std::span<const std::uint8_t> bytes, std::uint64_t at, const char* id) {
    return std::memcmp(bytes.data() + at, id, 4) == 0;
}

// The file ended before a byte its length promised: it shrank while it was read, so a chunk now
// runs past its end.
[[noreturn]] void shrank() { throw Failure("Truncated WAV chunk."); }

// The bytes of a WAV file the chunk walk looks at, read on demand instead of mapped: a mapped file
// that shrinks while it is read would fault.
class WaveBytes {
public:
    explicit WaveBytes(const std::filesystem::path& url) : file_(url) {
        head_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(file_.size(), headBytes)));
        if (file_.read(0, head_) < head_.size()) shrank();
    }

    std::uint64_t size() const { return file_.size(); }
    std::span<const std::uint8_t> head() const { return head_; }

    // `count` (at most 16) bytes from `at`, which the caller has checked lie inside the file.
    std::span<const std::uint8_t> at(std::uint64_t offset, std::size_t count) {
        if (offset + count <= head_.size()) {
            return std::span<const std::uint8_t>(head_).subspan(static_cast<std::size_t>(offset), count);
        }
        const std::span<std::uint8_t> into = std::span(piece_).first(count);
        if (file_.read(offset, into) < count) shrank();
        return into;
    }

    // Fills `into` from `at`, which the caller has checked lies inside the file with all of `into`.
    void read(std::uint64_t offset, std::span<std::uint8_t> into) const {
        if (file_.read(offset, into) < into.size()) shrank();
    }

private:
    FileReader file_;
    Bytes head_;
    std::array<std::uint8_t, 16> piece_{};
};

// The fields of the `fmt ` body, in file order.
struct Format {
    std::uint32_t tag = 0;
    std::uint32_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint32_t byteRate = 0;
    std::uint32_t blockAlign = 0;
    std::uint32_t bits = 0;
};

bool acceptedSampleFormat(const Format& format) {
    if (format.channels != 1 && format.channels != 2) return false;
    if (format.tag == formatFloat) return format.bits == 32;
    if (format.tag == formatPCM) return format.bits == 16 || format.bits == 24 || format.bits == 32;
    return false;
}

}  // namespace

Wave parseWave(const std::filesystem::path& url, const Cancelled& cancel) {
    const auto check = [&cancel] { checkCancelled(cancel); };
    check();

    WaveBytes file(url);
    const std::string fileName = url.filename().string();
    // 64-bit positions: a 32-bit body size added to a position near 4 GiB must not wrap.
    const std::uint64_t fileLength = file.size();
    const std::span<const std::uint8_t> head = file.head();

    require(fileLength >= riffHeaderBytes && hasId(head, 0, "RIFF") && hasId(head, 8, "WAVE"),
            "Not a WAV: " + fileName);
    require(fileLength >= std::uint64_t{u32(head, 4)} + 8, "Truncated RIFF.");

    Format format;
    bool haveFormat = false;
    bool haveData = false;
    std::uint64_t dataOffset = 0;
    std::uint64_t dataLength = 0;
    std::uint64_t at = riffHeaderBytes;
    // The walk moves from header to header; bodies other than the format fields are never read.
    for (int chunks = 0; at + chunkHeaderBytes <= fileLength; ++chunks) {
        require(chunks < maxChunks, "Not a WAV: " + fileName);
        if (chunks > 0 && chunks % cancelStrideChunks == 0) check();
        const std::span<const std::uint8_t> header = file.at(at, chunkHeaderBytes);
        const std::uint64_t size = u32(header, 4);
        const std::uint64_t body = at + chunkHeaderBytes;
        require(fileLength - body >= size, "Truncated WAV chunk.");
        if (hasId(header, 0, "fmt ")) {
            require(!haveFormat && size >= formatBytes, "Invalid WAV fmt.");
            haveFormat = true;
            const std::span<const std::uint8_t> fields = file.at(body, formatBytes);
            format.tag = u16(fields, 0);
            format.channels = u16(fields, 2);
            format.sampleRate = u32(fields, 4);
            format.byteRate = u32(fields, 8);
            format.blockAlign = u16(fields, 12);
            format.bits = u16(fields, 14);
        } else if (hasId(header, 0, "data")) {
            require(!haveData, "Multiple WAV data chunks.");
            haveData = true;
            dataOffset = body;
            dataLength = size;
        }
        // Odd bodies are followed by one pad byte, which a last chunk may lack.
        at = body + size + (size % 2);
    }
    require(haveFormat && haveData, "WAV has no audio.");
    require(at >= fileLength, "Incomplete WAV chunk header.");

    require(acceptedSampleFormat(format), "Requires mono/stereo PCM 16/24/32-bit or IEEE Float32 WAV: " + fileName);
    require(format.sampleRate >= lowestRate && format.sampleRate <= highestRate,
            fmt::format("Unsupported WAV sample rate: {} Hz (supported: 1000\u2013768000 Hz).", format.sampleRate));
    require(format.channels * format.bits / 8 == format.blockAlign &&
                std::uint64_t{format.sampleRate} * format.blockAlign == format.byteRate &&
                dataLength % format.blockAlign == 0 && dataLength > 0,
            "Invalid WAV alignment.");

    std::optional<double> floatPeak;
    if (format.tag == formatFloat) {
        // With the sign bit cleared, the bit patterns of finite floats order like their magnitudes,
        // and NaN and the infinities (all exponent bits set) order above every finite value.
        constexpr std::uint32_t magnitudeMask = 0x7FFFFFFF;
        constexpr std::uint32_t exponentAllOnes = 0x7F800000;
        std::uint32_t peakBits = 0;
        Bytes audio(static_cast<std::size_t>(std::min<std::uint64_t>(dataLength, cancelStrideBytes)));
        for (std::uint64_t block = 0; block < dataLength; block += cancelStrideBytes) {
            check();
            const auto blockLength =
                static_cast<std::size_t>(std::min<std::uint64_t>(dataLength - block, cancelStrideBytes));
            file.read(dataOffset + block, std::span(audio).first(blockLength));
            for (std::size_t i = 0; i < blockLength; i += 4)
                peakBits = std::max(peakBits, u32(audio, i) & magnitudeMask);
            require(peakBits < exponentAllOnes, "Float WAV contains NaN or infinity: " + fileName);
        }
        float peak = 0;
        std::memcpy(&peak, &peakBits, sizeof peak);
        floatPeak = peak;
    }

    Wave result;
    result.url = url;
    result.channels = static_cast<int>(format.channels);
    result.bits = static_cast<int>(format.bits);
    result.encoding = static_cast<int>(format.tag);
    result.floatPeak = floatPeak;
    result.sourceFrames = static_cast<std::int64_t>(dataLength / format.blockAlign);
    result.sampleRate = format.sampleRate;
    result.offset = static_cast<std::int64_t>(dataOffset);
    result.length = static_cast<std::int64_t>(dataLength);
    return result;
}

}  // namespace quorvane
