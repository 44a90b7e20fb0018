#include "support/KeptScratch.h"

#include <gtest/gtest.h>

// The storage layer's tests need no window: GoogleTest's main, under the
// keeper of their folders.
int main(int argc, char** argv)
{
    RunUnderKeeper(argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
