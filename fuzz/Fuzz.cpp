/*
 * Builds the fixed inputs that the fuzz targets and the seed writer share: a scratch folder, a
 * small expansion of WAV files, a patterned raw cylinder, and gzip and HFE encodings of given
 * bytes. The scratch folder, the expansion and the raw cylinder are function-local statics, made
 * on first call and kept for the rest of the process. The expansion lies inside the scratch
 * folder, so asking for it creates both. Catalogues and encoded bytes are built anew on each call.
 */
#include "Fuzz.h"

#include "core/Failure.h"
#include "disk/Hfe.h"
#include "support/Wav.h"

#include <fmt/format.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace quorvane::fuzz {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t blockBytes = 512;
constexpr std::size_t halfBlockBytes = 256;
constexpr std::size_t rawCylinderBytes = 2 * 18 * 512;

// Owns the scratch folder; its destructor runs when the process exits normally.
struct ScratchFolder {
    fs::path path;

    ScratchFolder() : path(fs::temp_directory_path() / fmt::format("quorvane-fuzz-{}", ::getpid())) {
        // A folder left by an ended process that had the same process id would otherwise mix its
        // files into this run.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
};

}  // namespace

const fs::path& scratch() {
    static const ScratchFolder folder;
    return folder.path;
}

void overwrite(const fs::path& path, std::span<const std::uint8_t> bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    require(out.good(), "Cannot write the fuzz input.");
}

const fs::path& expansion() {
    static const fs::path root = [] {
        fs::path folder = scratch() / "expansion";
        overwrite(folder / "Samples/Kick.wav", test::wavBytes({.data = Bytes(2000, 0)}));
        overwrite(folder / "Samples/Snare.wav",
                  test::wavBytes({.channels = 2, .sampleRate = 48000, .bits = 24, .data = Bytes(3000, 1)}));
        std::vector<float> tom(300, 0.25f);
        overwrite(folder / "Kit_[TrackData]/Tom.wav",
                  test::wavBytes({.formatTag = 3, .bits = 32, .data = test::float32(tom)}));
        return folder;
    }();
    return root;
}

WavCatalogue indexedCatalogue() {
    WavCatalogue catalogue({});
    catalogue.index(expansion());
    return catalogue;
}

Bytes gzip(std::span<const std::uint8_t> bytes) {
    z_stream stream{};
    // 9 window bits plus 16: a gzip header and trailer around the deflate data. The smallest window
    // and memory level: inputs are small, and a default stream's tables cost more to clear than the
    // reader costs to run, which held the XTD target back.
    require(deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 9 + 16, 1, Z_DEFAULT_STRATEGY) == Z_OK, "Cannot compress.");
    Bytes out(deflateBound(&stream, bytes.size()) + 32);
    stream.next_in = const_cast<Bytef*>(bytes.data());
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    // Ahead of the check, so that zlib's state is freed on failure too; total_out has already been
    // read.
    deflateEnd(&stream);
    require(result == Z_STREAM_END, "Cannot compress.");
    return out;
}

const Bytes& hfeRaw() {
    static const Bytes raw = [] {
        Bytes bytes(rawCylinderBytes);
        // 512 * 7 is a multiple of 256, so i * 7 alone would repeat the same bytes in every
        // sector. Adding the sector number tells them apart: sector 0 starts with 0, sector 1 with
        // 1.
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 512);
        return bytes;
    }();
    return raw;
}

Bytes hfeOf(std::span<const std::uint8_t> raw, std::size_t cylinders) {
    // Header block, one track list block, then each cylinder's sides interleaved in 256-byte halves.
    const std::size_t blocksPerCylinder = (Disk::sideBytes + halfBlockBytes - 1) / halfBlockBytes;
    // The single track list block has room for 512 / 4 = 128 entries, so cylinders must not exceed
    // that.
    Bytes file(2 * blockBytes + cylinders * blocksPerCylinder * blockBytes, 0);
    const char signature[] = "HXCPICFE";
    std::memcpy(file.data(), signature, 8);
    file[9] = static_cast<std::uint8_t>(cylinders);
    file[10] = 2;
    put(file, 1, 18, 2);
    for (std::size_t cylinder = 0; cylinder < cylinders; ++cylinder) {
        const std::size_t firstBlock = 2 + cylinder * blocksPerCylinder;
        // A track list entry takes four bytes: the first block, then the byte count of both sides
        // together. Cylinder 0 starts at block 2.
        put(file, static_cast<std::int64_t>(firstBlock), blockBytes + 4 * cylinder, 2);
        put(file, 2 * Disk::sideBytes, blockBytes + 4 * cylinder + 2, 2);
        for (std::size_t head = 0; head < 2; ++head) {
            const Bytes side = Disk::track(raw, cylinder, head);
            for (std::size_t j = 0; j < side.size(); ++j) {
                // Each block holds 256 bytes of side 0, then 256 of side 1. Byte 300 of side 1
                // goes to the cylinder's second block at offset 256 + 44; what the last block has
                // left over stays zero.
                file[(firstBlock + j / halfBlockBytes) * blockBytes + head * halfBlockBytes + j % halfBlockBytes] =
                    side[j];
            }
        }
    }
    return file;
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace quorvane::fuzz
