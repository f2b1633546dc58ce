#include "core/Resources.h"

#include <gmock/gmock.h>

// Every test executable finds the application resources in the source tree.
int main(int argc, char** argv) {
    quorvane::setResourceFolder(QUORVANE_RESOURCES_DIR);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
