#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <type_traits>
#include <utility>

namespace ovrex
{

// The one way a callback that may run after its target is gone (a posted
// call, a modal callback, a hook that a popup or a row keeps) reaches that
// target: it holds it weakly and does nothing once it has been deleted.
//
// whileAlive (target, action) returns a callable that passes its arguments
// on as action (target, arguments...) while target exists, and otherwise
// returns a default value of action's result without calling it.
template <typename Target, typename Action>
auto whileAlive (Target& target, Action action)
{
    static_assert (std::is_base_of_v<juce::Component, Target>, "the target is held by a component's weak reference");

    return [weakTarget = juce::Component::SafePointer<Target> (&target), action = std::move (action)] (auto&&... args)
    {
        using Result = decltype (action (std::declval<Target&>(), std::forward<decltype (args)> (args)...));

        if (auto* alive = weakTarget.getComponent())
            return action (*alive, std::forward<decltype (args)> (args)...);

        return Result();
    };
}

} // namespace ovrex
