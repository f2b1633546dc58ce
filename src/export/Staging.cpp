#include "export/Staging.h"

#include "core/Failure.h"

#include <algorithm>
#include <utility>

namespace quorvane::Exporter {

void checkExportCancelled(const Cancelled& cancelled) {
    if (cancelled && cancelled()) throw Failure(cancelledMessage);
}

StagingFolder::StagingFolder(FileLayer& files, std::filesystem::path path) : files_(files), path_(std::move(path)) {
    files_.makeFolder(path_);
}

StagingFolder::~StagingFolder() {
    if (!committed_) files_.removeAll(path_);
}

void StagingFolder::commit(const std::filesystem::path& target) {
    files_.renameNoReplace(path_, target);
    committed_ = true;
}

void save(FileLayer& files, std::span<const std::uint8_t> data, const std::filesystem::path& path, const Cancelled& cancelled) {
    checkExportCancelled(cancelled);
    files.writeNew(path, data);
    // Compared piece by piece as it is read: the file is checked in full without a second copy.
    std::size_t at = 0;
    bool same = true;
    files.readPieces(path, [&](std::span<const std::uint8_t> piece) {
        if (!same) return;
        same = piece.size() <= data.size() - at && std::equal(piece.begin(), piece.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
        at += piece.size();
    });
    require(same && at == data.size(), "Read-back verification failed: " + path.filename().string());
}

}  // namespace quorvane::Exporter
