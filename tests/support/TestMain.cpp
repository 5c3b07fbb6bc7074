#include "support/QuietXErrors.h"

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    ovrex::test::installQuietXErrorHandler();
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
