#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <utility>
#include <vector>

namespace quorvane {

// Holds back the window's drawing while one piece of work assigns several of the model's properties
// in a row (a worker's result, an option change and the re-plan it starts): the page is drawn once,
// when the outermost batch ends, rather than after every assignment. Main thread only.
class RenderBatch {
public:
    RenderBatch() { ++depth_; }
    ~RenderBatch();
    RenderBatch(const RenderBatch&) = delete;
    RenderBatch& operator=(const RenderBatch&) = delete;

    // Whether a batch is open now.
    static bool open() { return depth_ > 0; }
    // Runs `flush` when the outermost open batch ends: once per owner however often it is asked, and
    // not at all when the owner is gone by then.
    static void atEnd(QObject* owner, std::function<void()> flush);

private:
    static inline int depth_ = 0;
    static inline std::vector<std::pair<QPointer<QObject>, std::function<void()>>> pending_;
};

}  // namespace quorvane
