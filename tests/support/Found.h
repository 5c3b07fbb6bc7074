#pragma once

#include <stdexcept>
#include <string>

namespace ovrex::test
{

// A control that a helper returning a reference reached through a lookup (a
// table row, a child, a cast). When the lookup found nothing it throws
// instead of dereferencing null: GoogleTest reports the exception as the
// failure of the test that called the helper and goes on with the next test,
// where a null dereference would end the whole suite. Test bodies assert the
// pointer themselves (ASSERT_NE (x, nullptr)); this is for the helpers that
// cannot. It needs no test framework, so the benchmarks share it.
template <typename Control>
Control& found (Control* control, const std::string& what)
{
    if (control == nullptr)
        throw std::logic_error ("not found: " + what);

    return *control;
}

} // namespace ovrex::test
