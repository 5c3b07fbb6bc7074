/*
 * Shows a settings card, and its suggestion popup if it has one, on a see-through layer inside a
 * JUCE call-out box. The constructor takes ownership of the card, while the popup stays a member
 * of the card's panel and is only shown here. placeBeside works out a position for a card in the
 * host's coordinates, and coverHost then stretches an existing box over the host area. Painting,
 * hit tests and the outside click that closes the box all work from the children's bounds.
 */
#include "editor/AdvancedSettingsOverlay.h"

#include "editor/AdvancedSettingsPanel.h"
#include "editor/FollowSettingsPanel.h"
#include "editor/SettingsPalette.h"

namespace ovrex
{

namespace
{
    using namespace SettingsPalette;

    constexpr int hitMargin = 8;
    constexpr int hostMargin = 12;
    constexpr int anchorGap = 8;

    const juce::Colour cardOutline { 0xbf151615 };

    // Moves every edge outwards: a 10 x 10 area at (20, 20) grown by 8 becomes 26 x 26 at (12,
    // 12).
    juce::Rectangle<int> grown (juce::Rectangle<int> r, int by)
    {
        return { r.getX() - by, r.getY() - by, std::max (0, r.getWidth() + 2 * by),
                 std::max (0, r.getHeight() + 2 * by) };
    }

    // The card's suggestion popup, which the overlay takes as its own child.
    ValueSuggestionPopup* suggestionPopupOf (juce::Component& content)
    {
        if (auto* panel = dynamic_cast<AdvancedSettingsPanel*> (&content))
            return &panel->rowSuggestionPopup;

        // The range panel may be absent, and then the card counts as having no popup.
        if (auto* follow = dynamic_cast<FollowSettingsPanel*> (&content))
            if (follow->rangePanel != nullptr)
                return &follow->rangePanel->rowSuggestionPopup;

        return nullptr;
    }

    // Works on one axis. With a host of 400 and a card of 100, a position of 350 becomes 376 - 100
    // + 12 = 288, so the card ends 12 before the edge. Both margins hold only if the card is no
    // larger than the host less 24.
    int keptInside (int position, int size, int hostSize)
    {
        if (position < hostMargin)
            return hostMargin;

        return std::min (position, std::max (0, hostSize - 2 * hostMargin) - size + hostMargin);
    }
} // namespace

AdvancedSettingsOverlay::AdvancedSettingsOverlay (std::unique_ptr<juce::Component> contentToOwn,
                                                  juce::Rectangle<int> contentBounds,
                                                  juce::Rectangle<int> overlayBounds)
    : content (std::move (contentToOwn))
{
    setComponentID ("advanced-settings-overlay");
    setSize (overlayBounds.getWidth(), overlayBounds.getHeight());
    setWantsKeyboardFocus (false);

    addAndMakeVisible (*content);
    content->setBounds (contentBounds);

    // Added hidden, so it takes no clicks until something makes it visible.
    if (auto* popup = suggestionPopupOf (*content))
        addChildComponent (*popup);
}

AdvancedSettingsOverlay::~AdvancedSettingsOverlay()
{
    // Undoes the listener coverHost added; a box that outlives the overlay would otherwise call a
    // deleted object.
    if (auto* parent = getParentComponent())
        parent->removeMouseListener (this);

    // Deleted while the overlay is still whole, since the card and its popup leave their parent as
    // they go.
    content.reset();
}

juce::Rectangle<int> AdvancedSettingsOverlay::hitAreaOf (const juce::Component& child) const
{
    return &child == content.get() ? grown (child.getBounds(), hitMargin) : child.getBounds();
}

bool AdvancedSettingsOverlay::hitsAChild (juce::Point<int> p) const
{
    for (auto* child : getChildren())
        if (child->isVisible() && hitAreaOf (*child).contains (p))
            return true;

    return false;
}

bool AdvancedSettingsOverlay::hitTest (int x, int y)
{
    return hitsAChild ({ x, y });
}

void AdvancedSettingsOverlay::mouseDown (const juce::MouseEvent& e)
{
    auto* box = dynamic_cast<juce::CallOutBox*> (getParentComponent());

    // The overlay receives its own clicks here as well as the box's; only a left click on the box
    // itself may close it.
    if (box == nullptr || e.originalComponent != box || ! e.mods.isLeftButtonDown())
        return;

    if (hitsAChild (e.getEventRelativeTo (this).position.roundToInt()))
        return;

    // Posted: the box leaves its modal state and hides itself a moment later.
    box->dismiss();
}

void AdvancedSettingsOverlay::paint (juce::Graphics& g)
{
    if (content == nullptr)
        return;

    const auto r = content->getBounds().toFloat();

    if (content->getComponentID() == "follow-settings-panel")
    {
        // The Follow card paints its own body.
        g.setColour (shadow);
        g.fillRoundedRectangle (r.translated (0.0f, 2.0f), cornerSize);
        return;
    }

    // The body reaches 4.5 beyond the card on each side, within the 8 that hitAreaOf counts as the
    // card.
    const juce::Rectangle<float> body (r.getX() - 4.5f, r.getY() - 4.5f, std::max (0.0f, r.getWidth() + 9.0f),
                                       std::max (0.0f, r.getHeight() + 9.0f));
    g.setColour (shadow);
    g.fillRoundedRectangle (body.translated (0.0f, 2.0f), cornerSize);
    g.setColour (paper);
    g.fillRoundedRectangle (body, cornerSize);
    g.setColour (cardOutline);
    g.drawRoundedRectangle (body, cornerSize, 1.0f);
}

juce::Rectangle<int> AdvancedSettingsOverlay::placeBeside (juce::Component& card, juce::Rectangle<int> anchor,
                                                           juce::Component& host)
{
    const auto hostArea = host.getLocalBounds();
    juce::Rectangle<int> placed;

    {
        // A box made only to learn where it would put the card; the card
        // leaves it again when it goes.
        juce::CallOutBox probe (card, anchor, &host);
        probe.setArrowSize (0.0f);
        probe.updatePosition (grown (anchor, anchorGap), hostArea);
        // Must be read while the probe lives, as the card reaches the host's coordinates only
        // through it.
        placed = host.getLocalArea (&card, card.getLocalBounds());
    }

    return { keptInside (placed.getX(), placed.getWidth(), hostArea.getWidth()),
             keptInside (placed.getY(), placed.getHeight(), hostArea.getHeight()), placed.getWidth(),
             placed.getHeight() };
}

void AdvancedSettingsOverlay::coverHost (juce::CallOutBox& box, juce::LookAndFeel& lookAndFeel,
                                         juce::Rectangle<int> hostArea)
{
    // The overlay is expected to be the box's first child; false limits listening to the box's own
    // events, leaving out those of nested components.
    if (auto* overlay = box.getChildComponent (0))
        box.addMouseListener (overlay, false);

    box.setLookAndFeel (&lookAndFeel);
    box.setArrowSize (0.0f);
    box.setInterceptsMouseClicks (false, true);
    box.setDismissalMouseClicksAreAlwaysConsumed (true);

    // Resizing the box moves the overlay to the box's origin, and a box
    // whose content moved places itself again, a pixel off where its
    // arithmetic rounds; once the overlay sits at the origin it stays put.
    box.setBounds (hostArea);
    box.setBounds (hostArea);
}

} // namespace ovrex
