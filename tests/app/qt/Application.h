#pragma once

namespace quorvane::test {

// Creates the one application object of the test program on first use: on the offscreen platform
// unless another is asked for, with its settings in a folder of its own, away from the user's.
// It is destroyed after the last test, before the program's static objects go.
void ensureApplication();

}  // namespace quorvane::test
