/*
 * Sets the block size from which glibc maps allocations separately.
 */
#include "export/Memory.h"

#include <malloc.h>

namespace quorvane::Exporter {

void returnLargeBlocksToTheSystem() { ::mallopt(M_MMAP_THRESHOLD, 256 * 1024); }

}  // namespace quorvane::Exporter
