#pragma once

namespace ovrex::test
{

// Plain Xvfb has no window manager, so look-ups such as WM_STATE fail with X
// errors; Xlib's default handler would end the program. Every executable
// that opens X installs this first.
void installQuietXErrorHandler();

} // namespace ovrex::test
