/*
 * Offers a set of values as a grid of buttons next to an anchor. showFor stores the values, labels
 * and callback, works out the grid, and tries the four sides of the anchor for the nearest place
 * with enough room. A press on a button goes to pick, which hides the popup and then calls the
 * callback. The grid fields set by showFor are what layOutButtons reads, so they must be up to
 * date before the bounds change.
 */
#include "controls/ValueSuggestionPopup.h"

#include "look/Palette.h"
#include "look/PropertyKeys.h"
#include "look/Theme.h"

#include <cmath>
#include <optional>

namespace ovrex
{

namespace
{
constexpr float cornerSize = 10.0f;

// A possible place and its squared distance from the anchor's centre; the lowest score wins.
struct Candidate
{
    juce::Rectangle<int> bounds;
    double score = 0.0;
};

// y (or x) of a popup of size `size` centred on `centre`, kept inside lo..hi.
int centredWithin (int centre, int size, int hi)
{
    const auto v = centre - size / 2;
    // With a size of 125 and hi at 395, a centre of 40 gives 5, a centre of 300 gives 238, and a
    // centre of 380 is held at 270. The callers have checked that the size fits, so hi - size is
    // not below 5.
    return v < 5 ? 5 : juce::jmin (v, hi - size);
}

// Places the popup in the strip on one side of the anchor, or gives nothing when the strip is too
// small. nearEnd puts it against the strip's right or bottom edge, which is the edge next to the
// anchor for the strips to the left and above. Along the other axis it is centred on the anchor.
std::optional<juce::Rectangle<int>> candidateIn (juce::Rectangle<int> area, bool sideways, bool nearEnd,
                                                 int w, int h, juce::Point<int> centre, juce::Rectangle<int> inner)
{
    if (area.getWidth() < w || area.getHeight() < h)
        return std::nullopt;

    if (sideways)
    {
        const auto x = nearEnd ? area.getRight() - w : area.getX();
        return juce::Rectangle<int> { x, centredWithin (centre.y, h, inner.getBottom()), w, h };
    }

    const auto y = nearEnd ? area.getBottom() - h : area.getY();
    return juce::Rectangle<int> { centredWithin (centre.x, w, inner.getRight()), y, w, h };
}
} // namespace

ValueSuggestionPopup::ValueSuggestionPopup()
{
    // All buttons are made once and stay hidden; showFor only changes their text and visibility.
    // Each handler captures its own index by value.
    for (int i = 0; i < maxValues; ++i)
    {
        auto& button = buttons[static_cast<size_t> (i)];
        button.getProperties().set (PropertyKeys::noButtonShadow, true);
        // With these two settings a press on a button leaves the keyboard focus where it was.
        button.setWantsKeyboardFocus (false);
        button.setMouseClickGrabsKeyboardFocus (false);
        button.setTriggeredOnMouseDown (true);
        button.onClick = [this, i] { pick (i); };
        addChildComponent (button);
    }

    setVisible (false);
    // The popup takes clicks itself, so one in a gap between buttons does not reach the component
    // beneath.
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (false);
}

ValueSuggestionPopup::~ValueSuggestionPopup() = default;

juce::String ValueSuggestionPopup::formatValue (double value, const juce::String& suffix)
{
    // Also keeps a tiny negative value from showing as "-0".
    if (std::abs (value) < 1e-7)
        return "0" + suffix;

    // The tolerance absorbs rounding errors: a computed 2.99999999 counts as whole and shows as
    // "3", while 12.5 keeps its decimal.
    const auto whole = std::abs (value - std::round (value)) < 1e-7;
    return juce::String (value, whole ? 0 : 1) + suffix;
}

void ValueSuggestionPopup::showFor (juce::Component& anchor, const std::vector<double>& newValues,
                                    const juce::String& suffix, std::function<void (double)> newOnPick,
                                    const std::vector<juce::String>& newLabels, juce::Rectangle<int> extraArea)
{
    getProperties().set (PropertyKeys::ovrexSmoothFollowGlyphs, Theme::usesSmoothFollowGlyphs (&anchor));

    // Of 25 values the first 20 are kept, and labels beyond the kept values are dropped.
    const auto kept = juce::jmin (newValues.size(), static_cast<size_t> (maxValues));
    values.assign (newValues.begin(), newValues.begin() + static_cast<std::ptrdiff_t> (kept));
    const auto keptLabels = juce::jmin (kept, newLabels.size());
    labels.assign (newLabels.begin(), newLabels.begin() + static_cast<std::ptrdiff_t> (keptLabels));
    valueCount = static_cast<int> (values.size());
    onPick = std::move (newOnPick);

    auto* parent = getParentComponent();

    if (valueCount == 0 || parent == nullptr)
    {
        hide();
        return;
    }

    // Columns are filled before a new one starts, so the count is rounded up: 7 values make 5 rows
    // and 2 columns.
    rows = juce::jmin (valueCount, buttonsPerColumn);
    columns = (valueCount + buttonsPerColumn - 1) / buttonsPerColumn;
    columnWidth = suffix.containsIgnoreCase ("ms") ? msColumnWidth : plainColumnWidth;

    // Goes over all the buttons, not just the used ones, to hide those left from a longer earlier
    // list.
    for (int i = 0; i < maxValues; ++i)
    {
        auto& button = buttons[static_cast<size_t> (i)];
        const auto visible = i < valueCount;
        button.setVisible (visible);

        if (! visible)
            continue;

        const auto index = static_cast<size_t> (i);
        // Labels go by position, and an empty label is used as it stands rather than falling back
        // to the value.
        const auto text = index < labels.size() ? labels[index] : formatValue (values[index], suffix);

        if (button.getButtonText() != text)
            button.setButtonText (text);
    }

    // Placement in the parent's coordinates: the side nearest the anchor's
    // centre that has room, keeping clear of the anchor and the extra area.
    const auto a = parent->getLocalArea (&anchor, anchor.getLocalBounds());
    const juce::Point<int> centre { a.getX() + a.getWidth() / 2, a.getY() + a.getHeight() / 2 };
    // An empty anchor is left out of the union, so its position does not stretch the area to
    // avoid.
    const auto target = extraArea.isEmpty() ? a : (a.isEmpty() ? extraArea : a.getUnion (extraArea));
    const auto grown = juce::Rectangle<int> (target.getX() - anchorGap, target.getY() - anchorGap,
                                             juce::jmax (0, target.getWidth() + 2 * anchorGap),
                                             juce::jmax (0, target.getHeight() + 2 * anchorGap));
    const juce::Rectangle<int> inner { parentMargin, parentMargin, juce::jmax (0, parent->getWidth() - 2 * parentMargin),
                                       juce::jmax (0, parent->getHeight() - 2 * parentMargin) };
    // Seven values with an "ms" suffix give 2 * 72 + 10 = 154 by 5 * 23 + 10 = 125.
    const auto w = columns * columnWidth + 2 * innerMargin;
    const auto h = rows * rowPitch + 2 * innerMargin;
    // Clamping keeps the strips below from getting a negative size when the anchor lies partly or
    // wholly outside the parent.
    const auto clampX = [&] (int x) { return juce::jlimit (parentMargin, inner.getRight(), x); };
    const auto clampY = [&] (int y) { return juce::jlimit (parentMargin, inner.getBottom(), y); };

    const auto rightX = clampX (grown.getRight());
    const auto leftX = clampX (grown.getX());
    const auto belowY = clampY (grown.getBottom());
    const auto aboveY = clampY (grown.getY());

    // In the order right, left, below, above. The comparison further down is strict, so the
    // earlier side wins a tie.
    const std::optional<juce::Rectangle<int>> candidates[] {
        candidateIn ({ rightX, inner.getY(), inner.getRight() - rightX, inner.getHeight() }, true, false, w, h, centre, inner),
        candidateIn ({ parentMargin, inner.getY(), leftX - parentMargin, inner.getHeight() }, true, true, w, h, centre, inner),
        candidateIn ({ inner.getX(), belowY, inner.getWidth(), inner.getBottom() - belowY }, false, false, w, h, centre, inner),
        candidateIn ({ inner.getX(), parentMargin, inner.getWidth(), aboveY - parentMargin }, false, true, w, h, centre, inner),
    };

    std::optional<Candidate> best;

    for (const auto& candidate : candidates)
    {
        if (! candidate.has_value())
            continue;

        // Squared distance is enough for a comparison, and doubles keep the squares from
        // overflowing an int.
        const auto dx = static_cast<double> (candidate->getX() + w / 2 - centre.x);
        const auto dy = static_cast<double> (candidate->getY() + h / 2 - centre.y);
        const auto score = dx * dx + dy * dy;

        if (! best.has_value() || score < best->score)
            best = Candidate { *candidate, score };
    }

    if (! best.has_value())
    {
        hide();
        return;
    }

    setBounds (best->bounds);
    // Needed although resized() does the same: going from 6 values to 7 leaves the size unchanged,
    // so setBounds alone would not place the seventh button.
    layOutButtons();
    setVisible (true);
    toFront (false);
}

// Dropping the callback frees what it captured. The values and their count stay until the next
// showFor.
void ValueSuggestionPopup::hide()
{
    setVisible (false);
    onPick = nullptr;
    labels.clear();
}

void ValueSuggestionPopup::pick (int index)
{
    if (index >= valueCount || index >= static_cast<int> (values.size()))
        return;

    const auto value = values[static_cast<size_t> (index)];
    // Copied first because hide() clears onPick. Hiding comes before the call, so a callback that
    // opens the popup again does not have it closed straight after.
    auto callback = onPick;
    hide();

    if (callback)
        callback (value);
}

void ValueSuggestionPopup::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());

    renderCache.draw (g, "suggestions", getWidth(), getHeight(), [w, h] (juce::Graphics& target) {
        // The half-pixel inset keeps the one-pixel outline inside the component.
        const juce::Rectangle<float> area { 0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f) };
        target.setGradientFill (juce::ColourGradient::vertical (Palette::paperTop, area.getY(), Palette::paperShade,
                                                                area.getBottom()));
        target.fillRoundedRectangle (area, cornerSize);
        target.setColour (Palette::deepInk);
        target.drawRoundedRectangle (area, cornerSize, 1.0f);
    });
}

void ValueSuggestionPopup::resized()
{
    layOutButtons();
}

// Fills column by column. With 5 rows and a column width of 72, button 6 lands in column 1, row 1,
// at x = 77 and y = 28. The divisor is at least 1, since rows starts at 1 and showFor sets it only
// for a non-empty list.
void ValueSuggestionPopup::layOutButtons()
{
    for (int i = 0; i < valueCount; ++i)
        buttons[static_cast<size_t> (i)].setBounds (innerMargin + (i / rows) * columnWidth,
                                                    innerMargin + (i % rows) * rowPitch,
                                                    columnWidth - 2, buttonHeight);
}

} // namespace ovrex
