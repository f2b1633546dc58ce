/*
 * Turns a polled stop request into an exception that unwinds the operation.
 */
#include "core/Cancellation.h"

#include "core/Failure.h"

namespace quorvane {

void checkCancelled(const Cancelled& cancelled) {
    if (cancelled && cancelled()) throw Failure("Cancelled.");
}

}  // namespace quorvane
