#include "app/qt/RenderBatch.h"

#include <algorithm>

namespace quorvane {

RenderBatch::~RenderBatch() {
    if (--depth_ > 0) return;
    // A flush may open a batch of its own and ask again; that request belongs to the next round.
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> pending;
    pending.swap(pending_);
    for (auto& [owner, flush] : pending) {
        if (owner) flush();
    }
}

void RenderBatch::atEnd(QObject* owner, std::function<void()> flush) {
    const bool asked =
        std::any_of(pending_.begin(), pending_.end(), [owner](const auto& entry) { return entry.first == owner; });
    if (!asked) pending_.emplace_back(owner, std::move(flush));
}

}  // namespace quorvane
