#pragma once

#include "controls/OwnedCallOut.h"

namespace ovrex::test
{

// Tells every owned call-out whether the application is active for the
// life of the object. Under Xvfb the framework's answer stays false until a
// window has had input focus, which would close every call-out in 200 ms.
class ScopedApplicationActivity
{
public:
    explicit ScopedApplicationActivity (bool active)
    {
        OwnedCallOut::setApplicationActiveCheck ([active] { return active; });
    }

    ~ScopedApplicationActivity() { OwnedCallOut::setApplicationActiveCheck ({}); }

    ScopedApplicationActivity (const ScopedApplicationActivity&) = delete;
    ScopedApplicationActivity& operator= (const ScopedApplicationActivity&) = delete;
};

} // namespace ovrex::test
