#include "controls/OwnedCallOut.h"

#include "controls/WhileAlive.h"

namespace ovrex
{
namespace
{

std::function<bool()>& activeCheck()
{
    static std::function<bool()> check;
    return check;
}

} // namespace

OwnedCallOut::OwnedCallOut (std::unique_ptr<juce::Component> contentToOwn, juce::Rectangle<int> area,
                            juce::Component& parent)
    : content (std::move (contentToOwn)),
      callOutBox (*content, area, &parent)
{
    callOutBox.setVisible (true);

    // The box may be gone (its holder deleted) by the time its modal state ends.
    const auto hideBox = [] (juce::CallOutBox& box, int) { box.setVisible (false); };
    callOutBox.enterModalState (true, juce::ModalCallbackFunction::create (whileAlive (callOutBox, hideBox)), false);

    startTimer (activityCheckIntervalMs);
}

OwnedCallOut::~OwnedCallOut()
{
    stopTimer();
    callOutBox.exitModalState (0);

    // Hidden, a box with the keyboard focus hands it to its parent, which
    // JUCE refuses once the parent is off screen (a host may take the
    // window away before deleting the editor): the focus just goes.
    if (auto* parent = callOutBox.getParentComponent(); parent != nullptr && ! parent->isShowing())
        callOutBox.giveAwayKeyboardFocus();

    callOutBox.setVisible (false);
    callOutBox.setLookAndFeel (nullptr);
}

void OwnedCallOut::setApplicationActiveCheck (std::function<bool()> check)
{
    activeCheck() = std::move (check);
}

bool OwnedCallOut::isApplicationActive()
{
    if (const auto& check = activeCheck())
        return check();

    return juce::Process::isForegroundProcess();
}

void OwnedCallOut::timerCallback()
{
    if (! juce::SystemStats::isRunningInAppExtensionSandbox() && ! isApplicationActive())
        callOutBox.postCommandMessage (dismissCommandId);
}

} // namespace ovrex
