#pragma once

#include "controls/OwnedCallOut.h"

namespace ovrex::test
{

// Tells every owned call-out whether the application is active for the
// life of the object. Under Xvfb the framework's answer stays false until a
// window has had input focus, which would close every call-out in 200 ms.
// Counts the questions, so that a test can wait for the call-outs' checks
// instead of for a time.
class ScopedApplicationActivity
{
public:
    explicit ScopedApplicationActivity (bool active)
    {
        OwnedCallOut::setApplicationActiveCheck ([this, active] { ++asked; return active; });
    }

    ~ScopedApplicationActivity() { OwnedCallOut::setApplicationActiveCheck ({}); }

    // How often a call-out has asked so far (on the message thread).
    int timesAsked() const { return asked; }

    ScopedApplicationActivity (const ScopedApplicationActivity&) = delete;
    ScopedApplicationActivity& operator= (const ScopedApplicationActivity&) = delete;

private:
    int asked = 0;
};

} // namespace ovrex::test
