#pragma once

namespace quorvane {

// Sets up the C library's allocator for a process that renders on one thread per core: one
// heap shared by all threads in place of one per thread, each of which would keep the buffers of
// megabytes its thread last freed, and a fixed threshold that keeps freed memory in the heap,
// where the next file's buffers are carved from pages already mapped. Call first thing in main().
void tuneAllocator();

}  // namespace quorvane
