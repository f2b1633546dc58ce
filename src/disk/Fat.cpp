#include "disk/Fat.h"

#include "core/Digest.h"
#include "core/Failure.h"
#include "core/Files.h"
#include "core/Layouts.h"
#include "core/Resources.h"
#include "formats/Name.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace quorvane::Disk {

namespace {

constexpr std::size_t sectorBytes = 512;
constexpr std::size_t fatCopyBytes = 4608;
constexpr std::size_t rootEntryCount = 224;
constexpr std::size_t entryBytes = 32;
// The root directory follows both FAT copies, the data area (cluster 2) follows the root.
constexpr std::size_t rootOffset = 2 * fatCopyBytes;
constexpr std::size_t dataOffset = rootOffset + rootEntryCount * entryBytes;

constexpr std::uint32_t endOfChain = 0xFFF;
constexpr std::uint32_t lastDataCluster = 0xFF7;
constexpr std::uint32_t firstEndMarker = 0xFF8;
constexpr std::uint8_t deletedEntry = 0xE5;
constexpr std::uint8_t volumeLabelAttribute = 0x08;
constexpr std::uint8_t archiveAttribute = 0x20;
constexpr std::uint16_t date1980January1 = 0x0021;

// Directory entry fields.
constexpr std::size_t nameField = 0;
constexpr std::size_t extensionField = 8;
constexpr std::size_t attributeField = 11;
constexpr std::size_t timeField = 22;
constexpr std::size_t dateField = 24;
constexpr std::size_t clusterField = 26;
constexpr std::size_t sizeField = 28;

// SHA-256 of resources/empty442.img as scripts/make-empty442 writes it.
constexpr std::string_view templateDigest = "2536fc0d0732f727d789e5f7f2a7b352b74fb53783ab7cf219586de01d3ada30";

std::size_t clustersFor(std::size_t size, std::size_t clusterBytes) { return (size + clusterBytes - 1) / clusterBytes; }

void putText(Bytes& image, std::size_t at, std::string_view text) {
    std::copy(text.begin(), text.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
}

// The 1.44 MB volume: a DOS 5 boot sector for 80 × 2 × 18 sectors, media 0xF0, the rest zero.
Bytes standardImage() {
    Bytes image(Layout::standardFloppy.imageBytes, 0);
    image[0] = 0xEB;  // jump over the parameter block
    image[1] = 0x3C;
    image[2] = 0x90;
    putText(image, 3, "MSDOS5.0");
    put(image, sectorBytes, 11, 2);
    image[13] = 1;         // sectors per cluster
    put(image, 1, 14, 2);  // reserved sectors
    image[16] = 2;         // FAT copies
    put(image, rootEntryCount, 17, 2);
    put(image, 2880, 19, 2);  // total sectors
    image[21] = 0xF0;         // media descriptor
    put(image, fatCopyBytes / sectorBytes, 22, 2);
    put(image, 18, 24, 2);  // sectors per track
    put(image, 2, 26, 2);   // heads
    image[38] = 0x29;       // extended boot signature; the serial number stays zero
    putText(image, 43, "MPC EXPORT ");
    putText(image, 54, "FAT12   ");
    image[510] = 0x55;
    image[511] = 0xAA;
    // FAT entries 0 and 1: the media byte, then an end-of-chain marker.
    image[Layout::standardFloppy.firstFatAt] = 0xF0;
    image[Layout::standardFloppy.firstFatAt + 1] = 0xFF;
    image[Layout::standardFloppy.firstFatAt + 2] = 0xFF;
    return image;
}

// The empty 4.42 MB volume shipped as a resource, checked against its known digest. Every image of
// an export starts from it, so it is read and checked once for as long as the file stays the
// same, and kept as the bytes before its trailing zeros: a few kilobytes, not a copy per image.
Bytes templateImage() {
    const auto path = resource("empty442", "img");
    require(path.has_value(), "Missing disk template.");
    struct Kept {
        std::filesystem::path path;
        std::optional<FileStamp> stamp;
        Bytes head;
        std::size_t size = 0;
    };
    static std::mutex mutex;
    static Kept kept;
    const std::optional<FileStamp> stamp = fileStamp(*path);
    std::lock_guard lock(mutex);
    if (!stamp || kept.path != *path || kept.stamp != stamp) {
        Bytes image = readFile(*path);
        require(digest(image) == templateDigest, "Invalid disk template.");
        const auto last = std::find_if(image.rbegin(), image.rend(), [](std::uint8_t b) { return b != 0; });
        kept = {*path, stamp, Bytes(image.begin(), last.base()), image.size()};
    }
    Bytes image(kept.size, 0);
    std::copy(kept.head.begin(), kept.head.end(), image.begin());
    return image;
}

// A FAT12 entry takes 12 bits from byte 3c/2: the low 12 bits of the word for even c, the high 12
// for odd c; the other nibble belongs to the neighbour and is kept.
void setEntry(std::span<std::uint8_t> fat, std::size_t cluster, std::uint32_t value) {
    const std::size_t at = cluster * 3 / 2;
    std::uint32_t word = u16(fat, at);
    word = cluster % 2 == 1 ? (word & 0x000F) | (value << 4) : (word & 0xF000) | value;
    put(fat, word, at, 2);
}

std::uint32_t entry(std::span<const std::uint8_t> fat, std::size_t cluster) {
    const std::uint32_t word = u16(fat, cluster * 3 / 2);
    return (cluster % 2 == 1 ? word >> 4 : word) & 0xFFF;
}

// The pieces of a name between dots, empty pieces dropped.
std::vector<std::string_view> pieces(std::string_view name) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t dot = std::min(name.find('.', start), name.size());
        if (dot > start) result.push_back(name.substr(start, dot - start));
        start = dot + 1;
    }
    return result;
}

std::string trimmed(std::span<const std::uint8_t> field) {
    std::string text(field.begin(), field.end());
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && blank(text.back())) text.pop_back();
    const auto first = std::find_if_not(text.begin(), text.end(), blank);
    return std::string(first, text.end());
}

// Walks the files of a volume image in directory order, checking its layout and every chain as
// extract does, and hands each file's name, size and the image offsets of its clusters, in
// order, to `file(name, size, clusters, clusterBytes)`.
template <typename OnFile>
void walkFiles(std::span<const std::uint8_t> image, OnFile&& file) {
    require(image.size() >= sectorBytes, "Invalid FAT chain.");
    const std::size_t bytesPerSector = u16(image, 11);
    const std::size_t sectorsPerCluster = image[13];
    const std::size_t reserved = u16(image, 14);
    const std::size_t fatCount = image[16];
    const std::size_t rootEntries = u16(image, 17);
    const std::size_t sectorsPerFat = u16(image, 22);
    const std::size_t clusterBytes = bytesPerSector * sectorsPerCluster;
    const std::size_t fatStart = reserved * bytesPerSector;
    const std::size_t fatBytes = sectorsPerFat * bytesPerSector;
    const std::size_t rootStart = (reserved + sectorsPerFat * fatCount) * bytesPerSector;
    const std::size_t dataStart = rootStart + entryBytes * rootEntries;
    // A boot sector describing areas beyond the image cannot lead to any file. Each part of the
    // layout is refused only where it is first relied on, so damaged copies are named as such.
    require(fatStart + 2 * fatBytes <= image.size(), "Invalid FAT chain.");

    const auto firstFat = image.subspan(fatStart, fatBytes);
    require(std::ranges::equal(firstFat, image.subspan(fatStart + fatBytes, fatBytes)), "FAT copies differ.");

    // No cluster lies in a data area that starts past the image or has clusters of no bytes.
    const std::size_t clusterEnd =
        clusterBytes > 0 && dataStart <= image.size() ? (image.size() - dataStart) / clusterBytes + 2 : 2;
    std::vector<bool> visited(clusterEnd, false);
    std::set<std::string> names;
    std::vector<std::size_t> clusters;
    for (std::size_t at = rootStart; at < dataStart; at += entryBytes) {
        require(at + entryBytes <= image.size(), "Invalid FAT chain.");
        if (image[at] == 0x00) break;
        if (image[at] == deletedEntry || (image[at + attributeField] & volumeLabelAttribute) != 0) continue;
        require(clusterBytes > 0, "Invalid FAT chain.");
        std::string name =
            trimmed(image.subspan(at + nameField, 8)) + "." + trimmed(image.subspan(at + extensionField, 3));
        const std::size_t size = u32(image, at + sizeField);
        std::size_t cluster = u16(image, at + clusterField);

        clusters.clear();
        // Cluster 0 with no bytes is how an empty file is recorded; it owns no chain.
        const bool empty = size == 0 && cluster == 0;
        if (!empty && cluster <= lastDataCluster) {
            for (;;) {
                require(cluster >= 2 && cluster < clusterEnd && !visited[cluster] && (cluster * 3 / 2) + 2 <= fatBytes,
                        "Invalid FAT chain.");
                visited[cluster] = true;
                clusters.push_back(dataStart + (cluster - 2) * clusterBytes);
                const std::uint32_t next = entry(firstFat, cluster);
                if (next >= firstEndMarker) break;
                cluster = next;
            }
        }
        require(clusters.size() == clustersFor(size, clusterBytes) && !names.contains(name),
                "Invalid FAT file length.");
        file(name, size, std::span<const std::size_t>(clusters), clusterBytes);
        names.insert(std::move(name));
    }
}

}  // namespace

Bytes fat(std::span<const VolumeFile> files, bool extended) {
    const Layout::FloppyGeometry& form = extended ? Layout::extendedFloppy : Layout::standardFloppy;
    std::size_t clusters = 0;
    for (const VolumeFile& file : files) clusters += clustersFor(file.second.size(), form.clusterBytes);
    require(files.size() <= rootEntryCount && clusters <= form.clusters, "Disk capacity exceeded.");

    Bytes image = extended ? templateImage() : standardImage();
    const auto fatBegin = image.begin() + static_cast<std::ptrdiff_t>(form.firstFatAt);
    Bytes table(fatBegin, fatBegin + static_cast<std::ptrdiff_t>(fatCopyBytes));
    const std::size_t rootStart = form.firstFatAt + rootOffset;
    const std::size_t dataStart = form.firstFatAt + dataOffset;
    std::size_t nextCluster = 2;
    std::set<std::string> used;

    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& [name, bytes] = files[i];
        const auto parts = pieces(name);
        require(parts.size() == 2 && (parts[1] == "PGM" || parts[1] == "SND") && !used.contains(name),
                "Invalid disk filename.");
        Formats::name(parts[0]);
        used.insert(name);

        const std::size_t n = clustersFor(bytes.size(), form.clusterBytes);
        // An empty file owns no cluster; cluster 0 says so, as in any FAT directory.
        const std::size_t first = n == 0 ? 0 : nextCluster;
        const std::size_t at = rootStart + entryBytes * i;
        std::string shortName(parts[0]);
        shortName.resize(8, ' ');
        putText(image, at + nameField, shortName);
        putText(image, at + extensionField, parts[1]);
        image[at + attributeField] = archiveAttribute;
        put(image, 0, at + timeField, 2);
        put(image, date1980January1, at + dateField, 2);
        put(image, static_cast<std::int64_t>(first), at + clusterField, 2);
        put(image, static_cast<std::int64_t>(bytes.size()), at + sizeField, 4);

        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t cluster = nextCluster + k;
            setEntry(table, cluster, k + 1 == n ? endOfChain : static_cast<std::uint32_t>(cluster + 1));
        }
        // The clusters are consecutive, so the file lands in one piece; the tail of its last
        // cluster keeps the image's previous bytes.
        std::copy(bytes.begin(), bytes.end(),
                  image.begin() + static_cast<std::ptrdiff_t>(dataStart + (nextCluster - 2) * form.clusterBytes));
        nextCluster += n;
    }
    std::copy(table.begin(), table.end(), fatBegin);
    std::copy(table.begin(), table.end(), fatBegin + static_cast<std::ptrdiff_t>(fatCopyBytes));

    // The volume leaves here only if it reads back as exactly the files it was given. Each file
    // read back is compared with its input cluster by cluster where it lies in the image, rather
    // than copied out first.
    std::map<std::string_view, const Bytes*> given;
    for (const auto& [name, bytes] : files) given.emplace(name, &bytes);
    std::size_t matched = 0;
    bool same = true;
    walkFiles(image, [&](const std::string& name, std::size_t size, std::span<const std::size_t> chain,
                         std::size_t clusterBytes) {
        const auto found = given.find(name);
        if (found == given.end() || found->second->size() != size) {
            same = false;
            return;
        }
        const std::uint8_t* expected = found->second->data();
        std::size_t left = size;
        for (const std::size_t at : chain) {
            const std::size_t n = std::min(left, clusterBytes);
            same = same && std::memcmp(image.data() + at, expected, n) == 0;
            expected += n;
            left -= n;
        }
        ++matched;
    });
    require(same && matched == files.size(), "FAT verification failed.");
    return image;
}

std::map<std::string, Bytes> extract(std::span<const std::uint8_t> image) {
    std::map<std::string, Bytes> files;
    walkFiles(image, [&](const std::string& name, std::size_t size, std::span<const std::size_t> clusters,
                         std::size_t clusterBytes) {
        Bytes data;
        data.reserve(clusters.size() * clusterBytes);
        for (const std::size_t at : clusters) {
            const auto from = image.begin() + static_cast<std::ptrdiff_t>(at);
            data.insert(data.end(), from, from + static_cast<std::ptrdiff_t>(clusterBytes));
        }
        data.resize(size);
        files.emplace(name, std::move(data));
    });
    return files;
}

}  // namespace quorvane::Disk
