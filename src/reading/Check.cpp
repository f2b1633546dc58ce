/*
 * Turns a cancel query's yes into a thrown Failure.
 */
#include "reading/ExpansionReader.h"

#include "core/Failure.h"

namespace quorvane {

// An unset query never cancels.
void ExpansionReader::check() const {
    if (cancel && cancel()) throw Failure("Cancelled.");
}

}  // namespace quorvane
