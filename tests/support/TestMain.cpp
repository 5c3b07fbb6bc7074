#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace
{
    // Plain Xvfb has no window manager, so look-ups such as WM_STATE fail
    // with X errors; Xlib's default handler would end the test run.
    int quietXErrorHandler (Display*, XErrorEvent*) { return 0; }
} // namespace

int main (int argc, char** argv)
{
    XSetErrorHandler (quietXErrorHandler);
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
