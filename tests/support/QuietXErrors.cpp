/*
 * Installs an Xlib error handler that ignores the error and returns, so the program continues.
 */
#include "support/QuietXErrors.h"

#include <X11/Xlib.h>

namespace ovrex::test
{
namespace
{
    int quietXErrorHandler (Display*, XErrorEvent*) { return 0; }
} // namespace

void installQuietXErrorHandler() { XSetErrorHandler (quietXErrorHandler); }

} // namespace ovrex::test
