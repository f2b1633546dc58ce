#pragma once

namespace quorvane::Exporter {

// Makes every heap block from 256 KiB up a mapping of its own, returned to the system when freed.
// Sample files and their sources are megabytes each, allocated on the rendering threads; without
// this, glibc keeps such blocks in the threads' own arenas after they are freed (its threshold for
// giving them a mapping rises with every large block freed), so the process would hold each
// thread's high-water mark at once. Call at the start of main(), while the process has one thread.
void returnLargeBlocksToTheSystem();

}  // namespace quorvane::Exporter
