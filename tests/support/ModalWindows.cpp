/*
 * Finds, describes and closes modal windows so that tests can check what the user would be told.
 * showsFailureBox works on the snapshot from topMessageBox, which in turn asks topModalAlert for
 * the window; dismissModalWindows clears the modal stack afterwards.
 */
#include "support/ModalWindows.h"

#include "support/GuiEvents.h"

namespace ovrex::test
{

juce::AlertWindow* topModalAlert()
{
    auto* manager = juce::ModalComponentManager::getInstance();

    // Index 0 is the topmost modal component, so the first alert found is the front one, even with
    // other modal components above it.
    for (int i = 0; i < manager->getNumModalComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (manager->getModalComponent (i)))
            return alert;

    return nullptr;
}

MessageBoxSeen topMessageBox()
{
    MessageBoxSeen seen;
    auto* alert = topModalAlert();

    if (alert == nullptr)
        return seen;

    seen.title = alert->getName();
    // The framework describes a box as its title, ". " and its message.
    seen.sentence = alert->getDescription().fromFirstOccurrenceOf (seen.title + ". ", false, false);
    seen.icon = alert->getAlertType();

    for (auto* child : alert->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            seen.buttons.add (button->getButtonText());

    return seen;
}

::testing::AssertionResult showsFailureBox (const juce::String& title, const juce::String& sentence)
{
    const auto box = topMessageBox();

    if (box.title == title && box.sentence == sentence && box.icon == juce::MessageBoxIconType::WarningIcon
        && box.buttons == juce::StringArray ("OK"))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "shown: \"" << box.title << "\", \"" << box.sentence << "\", icon "
                                         << static_cast<int> (box.icon) << ", buttons "
                                         << box.buttons.joinIntoString (", ");
}

void dismissModalWindows()
{
    auto* manager = juce::ModalComponentManager::getInstance();

    // The count is read again after each pump, so a window opened by a callback is dismissed too.
    // ASSERT_TRUE returns from this function on failure, which ends the loop.
    while (manager->getNumModalComponents() > 0)
    {
        manager->getModalComponent (0)->exitModalState (0);
        ASSERT_TRUE (pumpPosted());
    }

    ASSERT_TRUE (pumpPosted());
}

} // namespace ovrex::test
