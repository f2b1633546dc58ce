#pragma once

#include <functional>
#include <mutex>

namespace quorvane {

// A polled question: true once the user has asked the running operation to stop.
using Cancelled = std::function<bool()>;

// A flag shared between the thread that asks to stop and the worker that polls it. It starts
// clear and, once set, stays set; each operation gets a fresh one.
class Cancellation {
public:
    void cancel() {
        std::lock_guard lock(mutex_);
        value_ = true;
    }
    bool check() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

private:
    mutable std::mutex mutex_;
    bool value_ = false;
};

// Throws Failure("Cancelled.") when `cancelled` is set and answers true.
void checkCancelled(const Cancelled& cancelled);

}  // namespace quorvane
