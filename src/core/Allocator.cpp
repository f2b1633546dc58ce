#include "core/Allocator.h"

#include <malloc.h>

namespace quorvane {

void tuneAllocator() {
#if defined(__GLIBC__)
    // Without a limit the allocator makes a heap for each thread that allocates, and every heap
    // keeps what its thread freed: memory would grow with the cores.
    mallopt(M_ARENA_MAX, 1);
    // Setting these ends the allocator's own tuning of them. Buffers up to 32 MiB (sources,
    // rendered files, floppy images) come from the heaps, and freed memory stays there to be
    // reused instead of going back to the system and faulting in again, page by page.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

}  // namespace quorvane
