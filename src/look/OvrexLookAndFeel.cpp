/*
 * Draws the program's labels, text fields, combo boxes, menus, buttons, sliders, knobs, alerts and
 * call-outs from one palette. A paint callback reads switches from the component's property set,
 * picks a variant by them and hands much of its artwork to renderCache under a text key; the key
 * has to name whatever the painter reads, or a stale image would be shown. Text is mostly laid out
 * live over that artwork by FittedText. Several font getters record their component's scale in
 * lastScale, which getPopupMenuFont, given no component, depends on.
 */
#include "look/OvrexLookAndFeel.h"

#include "look/FittedText.h"
#include "look/FontCompat.h"
#include "look/Palette.h"
#include "look/PropertyKeys.h"
#include "look/Theme.h"

#include <array>
#include <cmath>

namespace ovrex
{

namespace
{
    const juce::Colour alertOutline { 0xb234312d };
    const juce::Colour pill { 0xb2e8e3dc };

    struct ColourSetting
    {
        int id;
        juce::Colour colour;
    };

    // The constructor passes these pairs to setColour, which makes them the defaults that
    // findColour returns for components without a colour of their own. Some painters bypass them:
    // drawComboBox takes its colours from a ComboStyle, so a new ComboBox background or outline
    // here does not change the box it paints.
    const ColourSetting paletteSettings[] = {
        { juce::Slider::textBoxTextColourId, Palette::ink },
        { juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack },
        { juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack },
        { juce::ComboBox::backgroundColourId, Palette::paper },
        { juce::ComboBox::textColourId, Palette::ink },
        { juce::ComboBox::outlineColourId, Palette::lightOutline },
        { juce::PopupMenu::backgroundColourId, Palette::paperShade },
        { juce::PopupMenu::textColourId, Palette::ink },
        { juce::PopupMenu::highlightedBackgroundColourId, Palette::darkFill },
        { juce::PopupMenu::highlightedTextColourId, Palette::paper },
        { juce::ScrollBar::thumbColourId, Palette::accent },
        { juce::ScrollBar::trackColourId, juce::Colour (0x2ed5cfc6) },
        { juce::ScrollBar::backgroundColourId, Palette::paper },
        { juce::Label::textColourId, Palette::ink },
        { juce::TooltipWindow::backgroundColourId, Palette::paper },
        { juce::TooltipWindow::textColourId, Palette::ink },
        { juce::TooltipWindow::outlineColourId, Palette::ink },
        { juce::TextButton::textColourOffId, Palette::ink },
        { juce::TextButton::textColourOnId, Palette::accent },
        { juce::AlertWindow::backgroundColourId, Palette::paper },
        { juce::AlertWindow::textColourId, Palette::ink },
        { juce::AlertWindow::outlineColourId, Palette::lightOutline },
    };

    struct ComboStyle
    {
        juce::Colour top, bottom, outline, chevron;
    };

    // drawComboBox picks one of the two by the headerControl property. It is the only thing that
    // tells the two cache keys apart, so a third style would need a key of its own.
    const ComboStyle lightCombo { Palette::paper, Palette::paperShade, Palette::lightOutline, Palette::ink };
    const ComboStyle headerCombo { Palette::headerTop, Palette::headerFill, juce::Colour (0xff54595b), Palette::paper };

    constexpr float textCornerSize = 7.0f;
    // Alert cards, call-out cards and getCallOutBoxCornerSize share this radius, so a change moves
    // them together.
    constexpr float cardCornerSize = 12.0f;
    constexpr float disabledTextAlpha = 0.5f;

    bool flag (const juce::Component& component, const juce::Identifier& key)
    {
        // An absent property reads as false, so a plain component gets the default look. A stored
        // value is converted by var's own rules: a non-zero number is true, and so is the text
        // "true" or "yes".
        return static_cast<bool> (component.getProperties().getWithDefault (key, false));
    }

    // Scales a colour's alpha byte with halves rounded away from zero.
    juce::Colour withAlphaScaled (juce::Colour colour, float alpha)
    {
        // Halves go up here: alpha 165 at 0.5 is 82.5 and becomes 83, while withAlphaRounded makes
        // it 82. lround returns a long, hence the long limits for jlimit, which wants one type for
        // its three arguments.
        const auto scaled = std::lround (static_cast<float> (colour.getAlpha()) * alpha);
        return colour.withAlpha (static_cast<juce::uint8> (juce::jlimit (0L, 255L, scaled)));
    }

    juce::String hexOf (juce::Colour colour)
    {
        // The number holds alpha as well as red, green and blue, so two colours that differ only
        // in alpha give different cache keys.
        return juce::String::toHexString (static_cast<int> (colour.getARGB()));
    }

    // The part of a component's area that its parents leave showing.
    juce::Rectangle<int> shownPartOf (const juce::Component& component, juce::Rectangle<int> area)
    {
        // Goes through the whole chain of parents, since an outer one can clip more than the
        // nearest. Each parent's bounds are converted into the component's own coordinates first.
        // A label 100 wide at x 60 in a parent 120 wide sees that parent as -60 to 60, which
        // leaves 0 to 60 of the label. Without overlap the result is empty.
        for (auto* parent = component.getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
            area = area.getIntersection (component.getLocalArea (parent, parent->getLocalBounds()));

        return area;
    }

    // Whether the text's ink lies inside the part that shows (a label may
    // reach past its parent, which clips it).
    bool inkShows (const FittedText& text, juce::Rectangle<int> shown)
    {
        // When the whole layout area shows, the answer is known without measuring the ink.
        if (shown.toFloat().contains (text.getArea()))
            return true;

        // Only the horizontal extent is compared. Ink cut off above or below does not count as
        // hidden here.
        const auto ink = text.getInkExtent();
        return ink.getStart() >= static_cast<float> (shown.getX()) && ink.getEnd() <= static_cast<float> (shown.getRight());
    }

    bool isMultiLine (const juce::String& text)
    {
        return text.containsAnyOf ("\r\n");
    }

    int textWidthOf (const juce::Font& font, const juce::String& text)
    {
        // Rounded up, so a fraction too wide counts as too wide: text of 80.2 measures 81 and does
        // not pass as fitting an area of 80. Spaces at the ends are part of the width.
        return static_cast<int> (std::ceil (compat::getStringBounds (font, text).getWidth()));
    }

    // Scales a colour's alpha byte, rounded as juce::roundToInt rounds.
    juce::Colour withAlphaRounded (juce::Colour colour, float factor)
    {
        // juce::roundToInt takes a half to the nearest even number: 165 at 0.5 is 82.5 and becomes
        // 82. The two alpha helpers can thus differ by one step and are not interchangeable where
        // exact pixels count.
        const int scaled = juce::roundToInt (static_cast<float> (colour.getAlpha()) * factor);
        return colour.withAlpha (static_cast<juce::uint8> (juce::jlimit (0, 255, scaled)));
    }

    //==============================================================================
    // Cache key pieces

    const char* flagText (bool value) noexcept { return value ? "1" : "0"; }

    // Key pieces name a property as the drawing reads it, so that two stored
    // values that read alike share one image and two that read differently
    // (an int 1 and a string "1" as a rate, say) never share a stale one.

    // A switch read with default false: "1" or "0".
    const char* switchText (const juce::Component& component, const juce::Identifier& key)
    {
        return flagText (flag (component, key));
    }

    // The same, but empty when the property is absent.
    juce::String presentSwitchText (const juce::Component& component, const juce::Identifier& key)
    {
        return component.getProperties().contains (key) ? switchText (component, key) : "";
    }

    // A property as stored; empty when absent.
    juce::String storedText (const juce::Component& component, const juce::Identifier& key)
    {
        return component.getProperties()[key].toString();
    }

    // An int property in decimal; empty when absent or of another type,
    // which the drawing ignores.
    juce::String intText (const juce::Component& component, const juce::Identifier& key)
    {
        // The isInt test is the same one that drawRotaryArtwork applies to the rate. The two have
        // to stay alike, or the key would name a rate that the picture does not show, or miss one
        // that it does.
        const auto* value = component.getProperties().getVarPointer (key);
        return value != nullptr && value->isInt() ? juce::String (static_cast<int> (*value)) : juce::String();
    }

    // Used for scales, angles and slider positions in cache keys. Values that agree to nine
    // decimals, such as two positions that both print as 0.500000000, share an image.
    juce::String fixed9 (double value) { return juce::String (value, 9); }

    //==============================================================================
    // The physical pixel scale of the context being drawn into, for text
    // drawn live over cached artwork.
    float physicalScaleOf (juce::Graphics& g)
    {
        // Asks the graphics context rather than the component, so the font height is snapped for
        // the surface that really receives the text.
        return Theme::sanitisedScale (g.getInternalContext().getPhysicalPixelScaleFactor());
    }

    // A theme font whose height is snapped to whole device pixels at scale k.
    juce::Font snappedFont (float height, float k, const char* style, float kerning)
    {
        return Theme::exactFontOptionsWithStyle (Theme::snapHeight (height, k), style, kerning, false);
    }

    juce::Font unsnappedFont (float height, const char* style, float kerning)
    {
        // The height is used as given, without snapping to device pixels. The FREEZE caption and
        // the small toggles take this font, so their text size follows the layout scale without
        // steps.
        return Theme::exactFontOptionsWithStyle (height, style, kerning, false);
    }

    juce::PathStrokeType roundStroke (float thickness)
    {
        return { thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
    }

    //==============================================================================
    // Text buttons

    struct BodyGradient
    {
        juce::Colour top, bottom;
    };

    // paintButtonBody tests header first, then toggled. A toggled header button therefore keeps
    // the dark body, and its state has to show in the text or the icon.
    const BodyGradient headerBody { juce::Colour (0xff303537), juce::Colour (0xff232729) };
    const BodyGradient toggledBody { juce::Colour (0xffffe6d5), juce::Colour (0xfff7d7bf) };
    const BodyGradient plainBody { Palette::paper, juce::Colour (0xffeeeae4) };

    const juce::Colour accentOutline { 0x99ed7540 };
    const juce::Colour headerOutline { 0xff53585a };
    const juce::Colour innerHighlight { 0x80f7f4ef };

    // The share of the accent colour mixed into both ends of the body gradient. Pressed wins over
    // hover; the two are not added.
    constexpr float pressedMix = 0.14f;
    constexpr float hoverMix = 0.05f;
    // Multiplies the outline's own alpha: an opaque outline goes from 255 to 115, the accent
    // outline from 153 to 69.
    constexpr float disabledOutlineAlpha = 0.45f;
    constexpr float buttonCornerSize = 6.0f;

    struct ButtonBodyState
    {
        // drawButtonBackground fills this struct by position. The seven bools in a row would
        // accept a swapped order without a compile error, so a new or moved field has to be
        // matched there, and in the cache key if it changes the picture.
        int w, h;
        bool highlighted, down, toggled, enabled, header, shadow, dialogAction;
    };

    juce::Colour buttonOutlineColour (const ButtonBodyState& state)
    {
        // The order decides: hover gives the accent outline to whichever button it is, and
        // toggling gives it only outside the header. The dialog action comes next, and the header
        // or plain outline is what remains. A disabled button goes through the same choice and is
        // faded afterwards.
        const auto colour = [&state] {
            if (state.highlighted || (state.toggled && ! state.header))
                return accentOutline;
            if (state.dialogAction)
                return Palette::menuOutline;
            return state.header ? headerOutline : Palette::lightOutline;
        }();

        return state.enabled ? colour : withAlphaRounded (colour, disabledOutlineAlpha);
    }

    void paintButtonBody (juce::Graphics& g, const ButtonBodyState& state)
    {
        const auto& body = state.header ? headerBody : (state.toggled ? toggledBody : plainBody);
        const float mix = state.down ? pressedMix : (state.highlighted ? hoverMix : 0.0f);
        const auto top = body.top.interpolatedWith (Palette::accent, mix);
        const auto bottom = body.bottom.interpolatedWith (Palette::accent, mix);

        // The body leaves one unit free on each side: a button of 100 by 30 gets a body of 98 by
        // 28 at (1, 1). Sizes stop at zero, so a tiny button does not pass negative lengths to the
        // drawing calls.
        const auto bw = static_cast<float> (std::max (state.w - 2, 0));
        const auto bh = static_cast<float> (std::max (state.h - 2, 0));
        const auto sized = [] (float v) { return std::max (v, 0.0f); };

        if (state.shadow)
        {
            // Both layers are painted before the body, which covers their middle. The fainter one
            // reaches 0.8 beyond the body to the left and right; the second is the body's own
            // shape moved down by one unit.
            g.setColour (juce::Colour (0x0a000000));
            g.fillRoundedRectangle (0.2f, 1.9f, bw + 1.6f, bh + 1.6f, 6.8f);
            g.setColour (juce::Colour (0x0d000000));
            g.fillRoundedRectangle (1.0f, 2.0f, bw, bh, buttonCornerSize);
        }

        // With no height the two gradient points would coincide, so the fill is left out.
        if (bh > 0.0f)
        {
            g.setGradientFill (juce::ColourGradient (top, 1.0f, 1.0f, bottom, 1.0f, 1.0f + bh, false));
            g.fillRoundedRectangle (1.0f, 1.0f, bw, bh, buttonCornerSize);
        }

        if (! state.header)
        {
            g.setColour (innerHighlight);
            g.drawRoundedRectangle (2.1f, 2.1f, sized (bw - 2.2f), sized (bh - 2.2f), 5.0f, 0.7f);
        }

        // Painted last, so that the line covers the edge of the fill and of the shadow beneath it.
        g.setColour (buttonOutlineColour (state));
        g.drawRoundedRectangle (1.2f, 1.2f, sized (bw - 0.4f), sized (bh - 0.4f), buttonCornerSize, 1.0f);
    }

    // The floppy disk of the save-preset button, designed on a 24 x 24 grid.
    void paintSaveIcon (juce::Graphics& g, int w, int h, float s, bool header, bool enabled, bool down)
    {
        // The icon takes 0.525 of the shorter side, held between 16 and 22 layout units. At scale
        // 1 a 36-unit button gives 18.9, one of 24 gives 16 instead of 12.6, and one of 50 gives
        // 22 instead of 26.25. paintStar uses the same rule, which keeps the two icons equal in
        // size on equal buttons.
        const float size = juce::jlimit (16.0f * s, 22.0f * s, 0.525f * static_cast<float> (std::min (w, h)));
        const float k = size / 24.0f;
        const float ox = (static_cast<float> (w) - size) / 2.0f;
        // A pressed icon sinks by one unit, whatever the scale. This is why the icon's cache key
        // includes the pressed state.
        const float oy = (static_cast<float> (h) - size) / 2.0f + (down ? 1.0f : 0.0f);
        // Maps a point of the design grid to the button: k is the size of one grid step, ox and oy
        // centre the grid.
        const auto at = [k, ox, oy] (float x, float y) { return juce::Point<float> (ox + k * x, oy + k * y); };

        juce::Path body;
        body.startNewSubPath (at (5, 3));
        body.lineTo (at (17, 3));
        body.lineTo (at (21, 7));
        body.lineTo (at (21, 19));
        // The control point lies in the corner itself, so each curve rounds the corner over two
        // grid steps. The top right corner is cut off straight instead, from (17, 3) to (21, 7).
        body.quadraticTo (at (21, 21), at (19, 21));
        body.lineTo (at (5, 21));
        body.quadraticTo (at (3, 21), at (3, 19));
        body.lineTo (at (3, 5));
        body.quadraticTo (at (3, 3), at (5, 3));
        body.closeSubPath();

        juce::Path shutter;
        // The shutter and the label below are left open where they meet the body's outline, at y 3
        // and y 21. Closing them would stroke that edge a second time, and a translucent disabled
        // icon would show it darker.
        shutter.startNewSubPath (at (7, 3));
        shutter.lineTo (at (7, 8));
        shutter.lineTo (at (15, 8));
        shutter.lineTo (at (15, 3));

        juce::Path label;
        label.startNewSubPath (at (7, 21));
        label.lineTo (at (7, 13));
        label.lineTo (at (17, 13));
        label.lineTo (at (17, 21));

        const auto lineColour = header ? Palette::paper : juce::Colour (0xff3a4043);
        // The alpha is replaced, not scaled: a disabled icon is drawn at 0x6b, about 42 percent.
        g.setColour (lineColour.withAlpha (static_cast<juce::uint8> (enabled ? 0xff : 0x6b)));
        const auto stroke = roundStroke (1.8f * k);

        for (const auto* path : { &body, &shutter, &label })
            g.strokePath (*path, stroke);
    }

    //==============================================================================
    // Toggle buttons

    constexpr int largeToggleHeight = 61;

    // The five-pointed star of the favourite toggle, on a 24 x 24 grid.
    const juce::Point<float> starPoints[] = { { 12.0f, 2.0f },    { 15.09f, 8.26f }, { 22.0f, 9.27f },
                                              { 17.0f, 14.14f },  { 18.18f, 21.02f }, { 12.0f, 17.77f },
                                              { 5.82f, 21.02f },  { 7.0f, 14.14f },  { 2.0f, 9.27f },
                                              { 8.91f, 8.26f } };

    void paintStar (juce::Graphics& g, int w, int h, float s, bool header, bool enabled, bool toggled)
    {
        // The same size rule as the save icon, but without the pressed offset, so the star's cache
        // key needs no pressed state.
        const float size = juce::jlimit (16.0f * s, 22.0f * s, 0.525f * static_cast<float> (std::min (w, h)));
        const float k = size / 24.0f;
        const float ox = (static_cast<float> (w) - size) / 2.0f;
        const float oy = (static_cast<float> (h) - size) / 2.0f;

        const auto at = [k, ox, oy] (juce::Point<float> p) { return juce::Point<float> (ox + k * p.x, oy + k * p.y); };

        juce::Path star;
        star.startNewSubPath (at (starPoints[0]));

        for (size_t i = 1; i < std::size (starPoints); ++i)
            star.lineTo (at (starPoints[i]));

        star.closeSubPath();

        // Disabled takes precedence for the colour only. A disabled star that is on is still
        // filled, so its state can be read.
        if (! enabled)
            g.setColour (Palette::disabled);
        else if (toggled)
            g.setColour (Palette::accent);
        else
            g.setColour (header ? Palette::paper : Palette::mutedInk);

        if (toggled)
            g.fillPath (star);
        else
            g.strokePath (star, roundStroke (1.8f * k));
    }

    // The six unit directions of the snowflake's arms: straight up, then
    // every 60 degrees clockwise (y points down).
    const std::array<juce::Point<float>, 6>& snowflakeDirections()
    {
        // Worked out once and kept, since the angles do not depend on size or scale. Entry 0 is
        // (0, -1), straight up; entry 1 lies at -30 degrees, about (0.87, -0.5). paintSnowflake
        // relies on neighbouring entries being 60 degrees apart.
        static const auto directions = [] {
            std::array<juce::Point<float>, 6> d;
            for (size_t k = 0; k < d.size(); ++k)
            {
                const auto angle = juce::degreesToRadians (-90.0f + 60.0f * static_cast<float> (k));
                d[k] = { std::cos (angle), std::sin (angle) };
            }
            return d;
        }();
        return directions;
    }

    void paintSnowflake (juce::Graphics& g, int w, int h, float s, juce::Colour colour)
    {
        const juce::Point<float> c (15.0f * s, static_cast<float> (h) / 2.0f);
        // The arms follow the shorter side up to a cap of 8 layout units. At scale 1 a button 28
        // high gives 0.34 x 24 = 8.16, capped to 8; the branches then start 4.88 from the centre
        // and are 2.72 long. A height of 20 gives arms of 5.44.
        const float armLength = std::min (0.34f * static_cast<float> (std::min (w, h) - 4), 8.0f * s);
        const float branchAt = 0.61f * armLength;
        const float branchLength = 0.34f * armLength;
        const auto& directions = snowflakeDirections();

        juce::Path flake;
        for (size_t k = 0; k < directions.size(); ++k)
        {
            const auto dir = directions[k];
            flake.startNewSubPath (c);
            flake.lineTo (c + dir * armLength);

            const auto branch = c + dir * branchAt;
            // The two branches run parallel to the neighbouring arms. Adding 5 instead of
            // subtracting 1 keeps the unsigned index from wrapping below zero: arm 0 takes
            // directions 5 and 1.
            for (const auto side : { directions[(k + 5) % 6], directions[(k + 1) % 6] })
            {
                flake.startNewSubPath (branch);
                flake.lineTo (branch + side * branchLength);
            }
        }

        g.setColour (colour);
        g.strokePath (flake, roundStroke (1.6f));
    }

    // The large round switch: a dark disc, a lit ring arc and up to two
    // caption lines. It looks the same whether hovered, pressed or disabled.
    void paintLargeToggle (juce::Graphics& g, int w, int h, bool on, const juce::String& text)
    {
        // The diameter is forced to an odd whole number, which makes the radius end in .5. The
        // centre lies on a half unit too, so the disc's left and top edges fall on whole units.
        // For 61 by 61: 43 / 2 is 21.5, floored to 21, which gives d 43, a radius of 21.5 and x0
        // 9.
        const float d = std::floor (static_cast<float> (std::min (w, h) - 18) / 2.0f) * 2.0f + 1.0f;
        const float r = d / 2.0f;
        const float x0 = std::floor (static_cast<float> (w) / 2.0f) + 0.5f - r;
        const float y0 = std::floor (static_cast<float> (h) / 2.0f) + 0.5f - r;

        g.setColour (Palette::deepInk);
        g.fillEllipse (x0, y0, d, d);

        // The inner disc lies 6 units inside the outer one, so d 43 gives 31. A small outer disc
        // leaves nothing to fill, and the gradient would then have a radius of zero.
        const float d2 = std::max (d - 12.0f, 0.0f);
        if (d2 > 0.0f)
        {
            const float ix = x0 + 6.0f + d2 / 2.0f;
            const float iy = y0 + 6.0f + d2 / 2.0f;
            // A radial gradient: the first point is the centre, and the second, on the top edge of
            // the inner disc, sets the radius at which the ink colour is reached.
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xff30312f), ix, iy, Palette::ink, ix,
                                                     y0 + 6.0f, true));
            g.fillEllipse (x0 + 6.0f, y0 + 6.0f, d2, d2);
        }

        // Clockwise from 12 o'clock: 1.18 pi to 2.82 pi when on (a gap at
        // 6 o'clock), a short stub to 1.4752 pi when off.
        juce::Path ring;
        ring.addCentredArc (x0 + r, y0 + r, 0.39f * d, 0.39f * d, 0.0f, 3.7070792f, on ? 8.859291f : 4.6344776f, true);
        g.setColour (on ? Palette::accent : Palette::paper);
        g.strokePath (ring, roundStroke (5.0f));

        juce::StringArray lines;
        // Empty text adds no line at all; lines[0] then yields an empty string, because
        // StringArray returns one for an index out of range. Lines after the second are not drawn.
        lines.addLines (text);

        const float inset = 0.23f * d;
        // Both captions use a square box 0.23 of the diameter inside the disc. For d 43 the side
        // is 23.22, rounded to 23. The first caption's box is moved up by 12 and the second's down
        // by 10, so the boxes overlap while the centred lines stay apart.
        const int side = juce::roundToInt (std::max (d - 2.0f * inset, 0.0f));
        const int ox = juce::roundToInt (x0 + inset);
        const int oy = juce::roundToInt (y0 + inset);
        const float k = physicalScaleOf (g);

        // The raw size of 0.085 d is held between 10 and 14 and then multiplied by 1.2. For d 43
        // the result is the minimum of 12; d 141 gives 11.985 x 1.2, about 14.4; from about d 165
        // it stays at 16.8. Both branches meet at 12, so the size does not jump.
        const float firstHeight = 0.085f * d < 10.0f ? 12.0f : std::min (0.085f * d, 14.0f) * 1.2f;
        g.setColour (juce::Colour (0xd1f7f4ef));
        g.setFont (snappedFont (firstHeight, k, Theme::regularStyle, 0.06f));
        FittedText::lines (lines[0], g.getCurrentFont(), { ox, oy - 12, side, side }, juce::Justification::centred, 1)
            .draw (g);

        if (lines.size() >= 2)
        {
            // The same scheme with larger numbers: 21.6 up to a diameter of 112.5, then growing to
            // 32.4 at about 169.
            const float secondHeight = 0.16f * d < 18.0f ? 21.6f : std::min (0.16f * d, 27.0f) * 1.2f;
            g.setColour (Palette::paper);
            g.setFont (snappedFont (secondHeight, k, Theme::boldStyle, 0.0f));
            FittedText::lines (lines[1], g.getCurrentFont(), { ox, oy + 10, side, side },
                               juce::Justification::centred, 1)
                .draw (g);
        }
    }

    //==============================================================================
    // Linear sliders

    struct LinearGeometry
    {
        // The track is the outer bar, the groove is the channel inside it, the fill is the part of
        // the groove up to the value, and the thumb stands centred on the end of the fill.
        juce::Rectangle<float> track, groove, fill, thumb;
        float trackHeight, thumbWidth;
    };

    LinearGeometry linearGeometry (int x, int y, int width, int height, float sliderPos, float s, bool mix)
    {
        LinearGeometry geo;
        const float base = mix ? 22.0f : 15.0f;
        // The bar is 15 layout units thick, or 22 for a mix slider, but it leaves 4 units of the
        // height free where it can. With x 0, width 200, height 30 and scale 1, the bar is 15
        // thick, 196 wide and starts at (2, 7.5).
        const float th = std::min (static_cast<float> (std::max (height - 4, 4)), base * s);
        geo.trackHeight = th;
        geo.track = { static_cast<float> (x) + 2.0f, static_cast<float> (y) + (static_cast<float> (height) - th) / 2.0f,
                      static_cast<float> (std::max (width - 4, 0)), th };

        // The thumb's width is 0.29 of the bar's thickness, held between 4 and 7 layout units:
        // 4.35 for a bar of 15.
        const float tw = 0.29f * th < 4.0f * s ? 4.0f * s : std::min (0.29f * th, 7.0f * s);
        geo.thumbWidth = tw;
        // The groove is drawn in far enough for half a thumb plus 2 units at each end, and by at
        // least 8 layout units. In the example above it runs from 10 to 190, so the thumb stays
        // within the bar even at the end positions.
        geo.groove = geo.track.reduced (std::max (tw / 2.0f + 2.0f, 8.0f * s), 0.37f * th);

        // sliderPos arrives as a coordinate, not as a proportion. It is turned into a share of the
        // full width and then mapped onto the shorter groove: position 100 of 200 gives 0.5 and a
        // thumb centre at 100, position 200 gives 190. A width of zero would divide by zero and
        // counts as the start.
        const float p = width > 0 ? juce::jlimit (0.0f, 1.0f, (sliderPos - static_cast<float> (x)) / static_cast<float> (width))
                                  : 0.0f;
        const float vx = geo.groove.getX() + p * geo.groove.getWidth();
        geo.fill = { std::min (vx, geo.groove.getX()), geo.groove.getY(), std::max (vx - geo.groove.getX(), 0.0f),
                     geo.groove.getHeight() };
        geo.thumb = juce::Rectangle<float> (tw, 0.9f * th).withCentre ({ vx, geo.track.getY() + th / 2.0f });
        return geo;
    }

    //==============================================================================
    // Rotary knobs

    // One knob variant's proportions; lengths in units of the layout scale
    // unless noted.
    struct KnobVariant
    {
        bool isMain;
        float e;                  // the diameter leaves side / 2 - e as radius (not scaled)
        float capInset;
        float arcInset;           // arc radius = r - arcInset
        juce::uint32 trackColour; // 0 for no track arc
        float arcWidth;
        float pointerWidth;
        float pointerLengthOfRadius; // pointer length = max (this x r, pointerLength x s)
        float pointerLength;
        float pointerOuterInset;     // the pointer's outer end lies at r - this
        float pointerCorner;
    };

    // The mix variant has no track arc. Of the three, only the main one carries the value text,
    // through isMain, and only its pointer grows with the radius; the others have a factor of 0
    // there.
    const KnobVariant mainKnobVariant { true, 7.0f, 4.5f, 8.0f, 0x0ef7f4ef, 4.0f, 2.6f, 0.19f, 6.0f, 12.0f, 1.3f };
    const KnobVariant effectKnobVariant { false, 2.5f, 3.5f, 7.4f, 0x12f7f4ef, 3.1f, 2.0f, 0.0f, 9.0f, 10.2f, 1.0f };
    const KnobVariant mixKnobVariant { false, 3.0f, 2.5f, 5.7f, 0, 2.2f, 1.8f, 0.0f, 4.5f, 7.5f, 0.9f };

    const KnobVariant& knobVariantOf (const juce::Slider& slider)
    {
        // The mix switch wins when both are set, and a slider with neither gets the main knob. A
        // slider therefore turns into a main knob, with value text, just by lacking these
        // properties.
        if (flag (slider, PropertyKeys::localMixKnob))
            return mixKnobVariant;
        return flag (slider, PropertyKeys::effectControlKnob) ? effectKnobVariant : mainKnobVariant;
    }

    struct CapColours
    {
        juce::Colour centre, inner, outer, rim;
    };

    const CapColours enabledCap { juce::Colour (0xff333535), juce::Colour (0xff262828), juce::Colour (0xff1b1d1d),
                                  juce::Colour (0xff131414) };
    // Only the two inner stops differ from the enabled cap. The outer stop and the rim are the
    // same, so a disabled knob looks paler in the middle and keeps its dark edge.
    const CapColours disabledCap { juce::Colour (0xff656764), juce::Colour (0xff505450), juce::Colour (0xff1b1d1d),
                                   juce::Colour (0xff131414) };

    void strokeArc (juce::Graphics& g, float cx, float cy, float radius, float from, float to, juce::Colour colour,
                    const juce::PathStrokeType& stroke)
    {
        juce::Path arc;
        // Angles are in radians, clockwise from 12 o'clock, as JUCE counts rotary angles. The
        // slider's start and end angles can thus be passed on unchanged.
        arc.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
        g.setColour (colour);
        g.strokePath (arc, stroke);
    }

    // The knob's shadow, body, rim, sheen and cap, inside bounds; the shadow
    // spreads as far as shadowArea leaves room for.
    void drawKnobBody (juce::Graphics& g, juce::Rectangle<float> bounds, float capInset, bool enabled,
                       juce::Rectangle<float> shadowArea)
    {
        // The smallest gap between the knob and the four sides of the area decides, with 0.5 as
        // the least value. A knob from 7 to 64 in a 70-unit square has gaps of 7 and 6, so the
        // margin is 6, the spread 0.66 and the drop 2.1.
        const float margin = std::max (std::min ({ bounds.getX() - shadowArea.getX(), bounds.getY() - shadowArea.getY(),
                                                   shadowArea.getRight() - bounds.getRight(),
                                                   shadowArea.getBottom() - bounds.getBottom() }),
                                       0.5f);
        const float spread = std::min (0.11f * margin, 0.85f);
        const float drop = std::min (0.35f * margin, 3.0f);

        // Twenty ellipses from the widest to the narrowest, each a little stronger than the one
        // before. They overlap, so the shadow darkens towards the knob. The widest grows by 5
        // spreads: in the example above 3.3 plus the drop of 2.1 reaches 5.4 below the knob,
        // inside the margin of 6. Larger factors for spread or drop could push the shadow past the
        // component's edge, where it would be cut off.
        for (int i = 20; i >= 1; --i)
        {
            const float t = static_cast<float> (i) * 0.25f;
            g.setColour (juce::Colours::black.withAlpha ((6.0f - t) * 0.003f));
            g.fillEllipse (bounds.expanded (t * spread).translated (0.0f, drop));
        }

        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3c3e3e), bounds.getX(), bounds.getY(),
                                                 juce::Colour (0xff090a0a), bounds.getRight(), bounds.getBottom(),
                                                 false));
        g.fillEllipse (bounds);

        g.setColour (juce::Colour (0xff0c0f10));
        // The inset is half the line width, so the rim's outer edge coincides with the edge of the
        // knob.
        g.drawEllipse (bounds.reduced (0.6f), 1.2f);

        const auto centre = bounds.getCentre();
        const juce::PathStrokeType hairline (0.8f);
        juce::Path sheen;
        sheen.addCentredArc (centre.x, centre.y, bounds.getWidth() / 2.0f - 2.0f, bounds.getHeight() / 2.0f - 2.0f,
                             0.0f, -1.0f, 1.15f, true);
        g.setColour (juce::Colour (0x2edddeda));
        g.strokePath (sheen, hairline);

        const auto cap = bounds.reduced (capInset);
        const auto& colours = enabled ? enabledCap : disabledCap;

        // A knob smaller than twice its cap inset has no cap left, and a radial gradient built on
        // an empty rectangle would have no radius.
        if (! cap.isEmpty())
        {
            // The light seems to come from the upper left: the gradient starts at 0.34 of the
            // width and 0.18 of the height and reaches the rim colour at the lower right. The two
            // stops added below lie between these ends.
            juce::ColourGradient gradient (colours.centre, cap.getX() + 0.34f * cap.getWidth(),
                                           cap.getY() + 0.18f * cap.getHeight(), colours.rim,
                                           cap.getX() + 0.9f * cap.getWidth(), cap.getY() + 0.94f * cap.getHeight(),
                                           true);
            gradient.addColour (0.42, colours.inner);
            gradient.addColour (0.78, colours.outer);
            g.setGradientFill (gradient);
            g.fillEllipse (cap);
        }

        g.setColour (juce::Colour (0xa3070a0b));
        g.drawEllipse (cap, 0.8f);

        juce::Path highlight;
        highlight.addCentredArc (centre.x, centre.y, cap.getWidth() / 2.0f - 0.8f, cap.getHeight() / 2.0f - 0.8f, 0.0f,
                                 -1.15f, 1.2f, true);
        g.setColour (juce::Colour (0x12c3c5c0));
        g.strokePath (highlight, hairline);
    }

    juce::Rectangle<int> roundedBox (juce::Rectangle<float> box)
    {
        // Position and size are rounded separately, so the right and bottom edges can lie a unit
        // away from where the box's own edges would round to.
        return { juce::roundToInt (box.getX()), juce::roundToInt (box.getY()), juce::roundToInt (box.getWidth()),
                 juce::roundToInt (box.getHeight()) };
    }

    // The label of the header's combo box, the preset box: light text, and
    // preset names, which a user may make as long as the save dialog allows.
    bool isHeaderBoxLabel (const juce::Label& label)
    {
        // A label without a parent gives a null pointer, and the cast passes it on as null, so a
        // free-standing label counts as an ordinary one.
        auto* box = dynamic_cast<juce::ComboBox*> (label.getParentComponent());
        return box != nullptr && flag (*box, PropertyKeys::headerControl);
    }

    juce::Colour labelTextColour (const juce::Label& label)
    {
        // The header box is dark, so its label ignores the label's own text colour, which by
        // default is the ink meant for light surfaces.
        return isHeaderBoxLabel (label) ? Palette::paper : label.findColour (juce::Label::textColourId);
    }
} // namespace

OvrexLookAndFeel::OvrexLookAndFeel()
{
    const auto& family = Theme::fontFamily();

#if ! JUCE_LINUX
    setDefaultSansSerifTypefaceName (family);
#else
    // JUCE 7's Linux font lookup takes a default family set here literally,
    // and the placeholder name is no real family there: text would come out
    // in some other face with other metrics. The system default stays.
    juce::ignoreUnused (family);
#endif

    // Set on the look and feel, not on the components, so a component's own setColour still takes
    // precedence.
    for (const auto& setting : paletteSettings)
        setColour (setting.id, setting.colour);
}

OvrexLookAndFeel::~OvrexLookAndFeel() = default;

//==============================================================================
// Labels and text editors

juce::Font OvrexLookAndFeel::getLabelFont (juce::Label& label)
{
    // Recorded for getPopupMenuFont. This makes the getter more than a query: drawLabel calls it
    // on a repaint, so the last label painted can also decide the scale of the next menu font.
    lastScale = juce::Component::getApproximateScaleFactorForComponent (&label);
    return Theme::pixelAlignedFontFor (&label, label.getFont());
}

void OvrexLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    const int w = label.getWidth();
    const int h = label.getHeight();

    // A value pill replaces the label's background colour altogether. The pill depends on nothing
    // but the size, which goes to the cache beside the key, so one constant key serves for such
    // labels.
    if (flag (label, PropertyKeys::valuePill))
    {
        static const juce::String pillKey { "value-pill" };
        renderCache.draw (g, pillKey, w, h, [w, h] (juce::Graphics& pg) {
            pg.setColour (pill);
            pg.fillRoundedRectangle (0.5f, 0.5f, static_cast<float> (std::max (w - 1, 0)),
                                     static_cast<float> (std::max (h - 1, 0)), textCornerSize);
        });
    }
    else
    {
        g.fillAll (label.findColour (juce::Label::backgroundColourId));
    }

    const bool enabled = label.isEnabled();
    const float alpha = enabled ? 1.0f : disabledTextAlpha;

    if (label.isBeingEdited())
    {
        // During editing the label's editor shows the text. Only the outline colour is chosen
        // here, and the rectangle at the end of the method is drawn with it.
        if (enabled)
            g.setColour (label.findColour (juce::Label::outlineColourId));
    }
    else
    {
        const auto font = getLabelFont (label);
        const auto textArea = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
        const auto colour = withAlphaScaled (labelTextColour (label), alpha);

        g.setColour (colour);

        const auto text = label.getText();
        // Text that fits on one line takes the simple route. Fitting is needed for a line break or
        // for a measured width greater than the area inside the label's border.
        const bool needsFitting = isMultiLine (text) || textWidthOf (font, text) > textArea.getWidth();
        // A preset name keeps to one line, however tall its box.
        const auto overflow = isHeaderBoxLabel (label) ? FittedText::Overflow::ellipsis : FittedText::Overflow::shrink;
        // As many whole lines as the height holds, and at least one: an area 40 high with a font
        // of 17.5 gives 2.28, so 2 lines. Shrinking is the rule for ordinary labels, while a
        // preset name is cut off with an ellipsis.
        const int lines = overflow == FittedText::Overflow::ellipsis
                            ? 1
                            : std::max (1, static_cast<int> (static_cast<float> (textArea.getHeight()) / font.getHeight()));
        const auto justification = label.getJustificationType();

        // Called with the label's full area first and, if need be, again with the part that shows.
        // Font, justification and line count stay the same for both.
        const auto fitted = [&] (juce::Rectangle<int> area) {
            return needsFitting ? FittedText::lines (text, font, area, justification, lines, 1.0f, overflow)
                                : FittedText::line (text, font, area.toFloat(), justification);
        };

        // The order matters. Smooth-follow labels are drawn directly and skip the visibility test.
        // The others are laid out in the full area, which keeps the text's position when nothing
        // is hidden, and only ink that would be clipped causes the second layout in the narrower
        // area.
        if (Theme::usesSmoothFollowGlyphs (&label))
            drawSmoothFollowText (g, text, font, colour, textArea, justification, needsFitting ? lines : 1, 1.0f);
        else if (auto laidOut = fitted (textArea); inkShows (laidOut, shownPartOf (label, textArea)))
            laidOut.draw (g);
        else
            fitted (shownPartOf (label, textArea)).draw (g); // fitted to what its parents leave showing

        const auto outline = withAlphaScaled (label.findColour (juce::Label::outlineColourId), alpha);

        // Most labels have no outline: an invisible one would still be filled pixel by pixel.
        if (outline.isTransparent())
            return;

        g.setColour (outline);
    }

    // Shared by both branches above, each of which picks its colour beforehand.
    g.drawRect (label.getLocalBounds());
}

void OvrexLookAndFeel::drawSmoothFollowText (juce::Graphics& g, const juce::String& text, juce::Font font,
                                             juce::Colour colour, juce::Rectangle<int> area,
                                             juce::Justification justification, int maximumLines,
                                             float minimumHorizontalScale)
{
    // Empty text or an area without width or height would leave nothing to lay out.
    if (text.isEmpty() || area.getWidth() <= 0 || area.getHeight() <= 0)
        return;

    // The font is taken by value, so the flag set here stays on this method's copy and does not
    // reach the caller's font.
    compat::setDirect2DHinting (font, true);
    g.setColour (colour);

    // The single-line route needs three things: a limit of one line, no line break, and enough
    // width. A caller that allows two lines goes through the fitting layout even for short text.
    if (maximumLines == 1 && ! isMultiLine (text) && area.getWidth() >= textWidthOf (font, text))
        FittedText::line (text, font, area.toFloat(), justification).draw (g);
    else
        FittedText::lines (text, font, area, justification, maximumLines, minimumHorizontalScale).draw (g);
}

void OvrexLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    const auto colour = editor.findColour (juce::TextEditor::backgroundColourId);

    // JUCE passes the editor's own width and height to this callback, so the size handed to the
    // cache also describes the rectangle painted. The colour is the other thing the picture
    // depends on, hence the key.
    renderCache.draw (g, "text-background:" + hexOf (colour), editor.getWidth(), editor.getHeight(),
                      [colour, width, height] (juce::Graphics& rg) {
                          rg.setColour (colour);
                          // Half a unit of inset on each side, the same rectangle that
                          // drawTextEditorOutline strokes: an editor 100 wide is filled from 0.5
                          // to 99.5. A line one unit thick on that path covers whole units instead
                          // of straddling two.
                          rg.fillRoundedRectangle (0.5f, 0.5f, static_cast<float> (width - 1),
                                                   static_cast<float> (height - 1), textCornerSize);
                      });
}

void OvrexLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // With true, focus in a child of the editor counts as focus too.
    const bool focused = editor.hasKeyboardFocus (true);
    const auto colour = editor.findColour (focused ? juce::TextEditor::focusedOutlineColourId
                                                   : juce::TextEditor::outlineColourId);

    // An invisible outline is left out before a key is built, so no empty image goes into the
    // cache.
    if (colour.getAlpha() == 0)
        return;

    // Focus is part of the key besides the colour, since it also sets the line's thickness. Two
    // states with equal colours would otherwise share one picture.
    const auto key = "text-outline:" + hexOf (colour) + (focused ? ":1" : ":0");
    const float thickness = focused ? 1.5f : 1.0f;

    renderCache.draw (g, key, editor.getWidth(), editor.getHeight(),
                      [colour, width, height, thickness] (juce::Graphics& rg) {
                          rg.setColour (colour);
                          rg.drawRoundedRectangle (0.5f, 0.5f, static_cast<float> (width - 1),
                                                   static_cast<float> (height - 1), textCornerSize, thickness);
                      });
}

//==============================================================================
// Combo boxes and popup menus

void OvrexLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                     juce::ComboBox& box)
{
    // Kept as statics so that a repaint builds no strings. The pressed state and the button
    // rectangle passed in are not used, and the enabled state is not read, so the box looks the
    // same in those states.
    static const juce::String lightKey { "combo:0" };
    static const juce::String headerKey { "combo:1" };

    const bool header = flag (box, PropertyKeys::headerControl);
    const auto& style = header ? headerCombo : lightCombo;
    const int w = box.getWidth();
    const int h = box.getHeight();

    renderCache.draw (g, header ? headerKey : lightKey, w, h, [&style, w, h, width, height] (juce::Graphics& rg) {
        const juce::Rectangle<float> r (0.6f, 0.6f, std::max (static_cast<float> (w) - 1.2f, 0.0f),
                                        std::max (static_cast<float> (h) - 1.2f, 0.0f));

        rg.setGradientFill (juce::ColourGradient (style.top, 0.6f, 0.6f, style.bottom, 0.6f, r.getHeight() + 0.6f,
                                                  false));
        rg.fillRoundedRectangle (r, textCornerSize);

        rg.setColour (style.outline);
        rg.drawRoundedRectangle (r, textCornerSize, 1.0f);

        // The chevron is centred 16 units from the right edge and uses fixed sizes. In a box of
        // 120 by 30 it runs from (99.5, 13) down to (104, 17.5) and up to (108.5, 13).
        const float cx = static_cast<float> (width) - 16.0f;
        const float cy = static_cast<float> (height) * 0.5f;
        juce::Path chevron;
        chevron.startNewSubPath (cx - 4.5f, cy - 2.0f);
        chevron.lineTo (cx, cy + 2.5f);
        chevron.lineTo (cx + 4.5f, cy - 2.0f);

        rg.setColour (style.chevron);
        rg.strokePath (chevron, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved,
                                                      juce::PathStrokeType::rounded));
    });
}

juce::Font OvrexLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    // The layout scale sets the intended size of the text, and the component's scale then snaps
    // that size to device pixels. Keeping the second one in lastScale lets a menu font asked for
    // afterwards be snapped in the same way.
    const float s = Theme::layoutScaleFor (&box);
    lastScale = juce::Component::getApproximateScaleFactorForComponent (&box);
    return Theme::exactFont (Theme::snapHeight (15.5f * s, lastScale), juce::Font::plain, 0.02f);
}

void OvrexLookAndFeel::drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box,
                                                            juce::Label& label)
{
    // The prompt uses the box's text colour with its alpha replaced by 0xa6, about 65 percent, so
    // that it does not look like a chosen entry.
    g.setColour (box.findColour (juce::ComboBox::textColourId).withAlpha (static_cast<juce::uint8> (0xa6)));
    const auto font = getLabelFont (label);
    const auto textArea = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
    FittedText::line (box.getTextWhenNothingSelected(), font, textArea.toFloat(), label.getJustificationType())
        .draw (g);
}

void OvrexLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const auto w = static_cast<float> (width);
    const auto h = static_cast<float> (height);

    g.setGradientFill (juce::ColourGradient (Palette::paperTop, 0.0f, 0.0f, Palette::paperShade, 0.0f, h, false));
    g.fillRect (0.0f, 0.0f, w, h);

    g.setColour (Palette::menuOutline);
    // Inset by half the line width, so the one-unit frame lies wholly inside the menu and its
    // outer half is not clipped.
    g.drawRect (juce::Rectangle<float> (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f)), 1.0f);
}

juce::Font OvrexLookAndFeel::getPopupMenuFont()
{
    // JUCE passes no component here, so the scale is the one left by the last getter that recorded
    // it. The height before snapping is 18.72, and the layout scale plays no part in it.
    return Theme::exactFont (Theme::snapHeight (15.6f * 1.2f, lastScale), juce::Font::plain, 0.01f);
}

//==============================================================================
// Text buttons

void OvrexLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                             bool highlighted, bool down)
{
    // The colour argument plays no part: the body always uses the palette.
    const ButtonBodyState state { button.getWidth(),
                                  button.getHeight(),
                                  highlighted,
                                  down,
                                  button.getToggleState(),
                                  button.isEnabled(),
                                  flag (button, PropertyKeys::headerControl),
                                  ! flag (button, PropertyKeys::headerControl)
                                      && ! flag (button, PropertyKeys::noButtonShadow),
                                  flag (button, PropertyKeys::presetDialogAction) };

    // The shadow is not named in the key because it follows from headerControl and noButtonShadow,
    // which both are. A further state that changes the body has to be added to the key as well as
    // to the struct.
    const auto key = juce::String ("button:") + flagText (highlighted) + ":" + flagText (down) + ":"
                   + flagText (state.toggled) + ":" + flagText (state.enabled) + ":"
                   + switchText (button, PropertyKeys::headerControl) + ":"
                   + switchText (button, PropertyKeys::noButtonShadow) + ":"
                   + switchText (button, PropertyKeys::presetDialogAction);

    // The painter holds the local state by reference, so it has to run before draw returns and
    // must not be kept for later.
    renderCache.draw (g, key, state.w, state.h, [&state] (juce::Graphics& rg) { paintButtonBody (rg, state); });
}

juce::Font OvrexLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    const float s = Theme::layoutScaleFor (&button);

    // The switches are tested in order of precedence: follow, timing mode, then header or dialog
    // action. These fonts grow with the layout scale. Only the default at the end goes by the
    // button's height and updates lastScale.
    if (flag (button, PropertyKeys::followButton))
    {
        auto font = Theme::exactFontFor (&button, 10.0f * s, juce::Font::bold, 0.0f);
        compat::setDirect2DHinting (font, true);
        return font;
    }

    if (flag (button, PropertyKeys::timingModeButton))
        return snappedFont (14.5f * s, Theme::deviceScaleFor (&button), Theme::semiboldStyle, 0.0f);

    if (flag (button, PropertyKeys::headerControl) || flag (button, PropertyKeys::presetDialogAction))
        return Theme::exactFontFor (&button, 14.0f * s, juce::Font::plain, 0.0f);

    // The default font follows the button's height, not the layout scale:
    // 12 up to a height of about 24, growing to 16.8 from about 33.
    lastScale = juce::Component::getApproximateScaleFactorForComponent (&button);
    const float q = static_cast<float> (buttonHeight) * 0.42f;
    // A height of 24 gives 10.08 and a font of about 12.1; 30 gives 12.6 and 15.12; from about
    // 33.3 the cap of 14 holds it at 16.8. The two branches meet at 12, so there is no jump.
    const float base = q < 10.0f ? 12.0f : std::min (q, 14.0f) * 1.2f;
    return snappedFont (base, lastScale, Theme::boldStyle, 0.02f);
}

void OvrexLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    const int w = button.getWidth();
    const int h = button.getHeight();
    const float s = Theme::layoutScaleFor (&button);
    const bool enabled = button.isEnabled();

    // A save button shows the icon in place of its text. The size goes to the cache separately,
    // and the other inputs of the icon are in the key.
    if (flag (button, PropertyKeys::savePresetButton))
    {
        const bool header = flag (button, PropertyKeys::headerControl);
        const auto key = juce::String ("save-icon:") + switchText (button, PropertyKeys::headerControl) + ":"
                       + flagText (enabled) + ":" + flagText (down) + ":" + fixed9 (s);

        renderCache.draw (g, key, w, h, [=] (juce::Graphics& rg) { paintSaveIcon (rg, w, h, s, header, enabled, down); });
        return;
    }

    // The sign gives the direction: negative points left, positive right. Zero, or an absent
    // property, means an ordinary text button.
    if (const int arrow = button.getProperties().getWithDefault (PropertyKeys::navigationArrow, 0); arrow != 0)
    {
        // Drawn live: the chevron is cheap and sinks by one unit when pressed.
        const float a = juce::jlimit (12.0f * s, 18.0f * s, 0.46f * static_cast<float> (h)) * 0.8f;
        // The tip lies half of dx from the centre and the open ends lie half of dx on the other
        // side, so the sign of dx mirrors the chevron. At scale 1 a height of 30 gives an a of
        // 11.04 and a dx of about 6.2 to the right.
        const float dx = (arrow < 0 ? -0.56f : 0.56f) * a;
        // The floor plus 0.5 puts the centre in the middle of a unit, so the tip does not blur
        // when a button's size changes between odd and even.
        const juce::Point<float> c (std::floor (static_cast<float> (w) / 2.0f) + 0.5f,
                                    std::floor (static_cast<float> (h) / 2.0f + (down ? 1.0f : 0.0f)) + 0.5f);
        const juce::Point<float> points[] = { { c.x - dx / 2.0f, c.y - a / 2.0f },
                                              { c.x + dx / 2.0f, c.y },
                                              { c.x - dx / 2.0f, c.y + a / 2.0f } };

        juce::Path chevron;
        chevron.startNewSubPath (points[0]);
        chevron.lineTo (points[1]);
        chevron.lineTo (points[2]);

        // Disabled comes first, so a disabled arrow stays grey under the mouse. Hover and press
        // look alike but for the sinking.
        if (! enabled)
            g.setColour (Palette::disabled);
        else if (highlighted || down)
            g.setColour (Palette::accent);
        else
            g.setColour (button.findColour (juce::TextButton::textColourOffId));

        const float t = 1.6f * s;
        g.strokePath (chevron, roundStroke (t));

        // A disc as wide as the line on each of the three points gives the ends and the tip a full
        // round shape.
        for (const auto& p : points)
            g.fillEllipse (p.x - t / 2.0f, p.y - t / 2.0f, t, t);

        return;
    }

    const bool timingMode = flag (button, PropertyKeys::timingModeButton);
    // A timing-mode button is measured at the scale of the context being drawn into, whereas
    // getTextButtonFont can only ask for the component's device scale. The height and style are
    // the same in both places and have to be changed together.
    const auto font = timingMode ? snappedFont (14.5f * s, physicalScaleOf (g), Theme::semiboldStyle, 0.0f)
                                 : getTextButtonFont (button, h);

    const auto colour = withAlphaRounded (button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                                                     : juce::TextButton::textColourOffId),
                                          enabled ? 1.0f : disabledTextAlpha);
    g.setColour (colour);

    // The framework's classic text-button layout.
    const int yIndent = std::min (4, juce::roundToInt (static_cast<float> (h) * 0.3f));
    const int cornerSize = std::min (w, h) / 2;
    const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    // A side that is joined to another button gets a smaller indent. For a button of 100 by 24 and
    // a font 12 high, fontHeight is 7 and cornerSize 12: a free side gets min (7, 8) = 7, a joined
    // one min (7, 5) = 5. With two free sides the text area is 86 wide and 16 high.
    const int leftIndent = std::min (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = std::min (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const int textWidth = w - leftIndent - rightIndent;

    if (textWidth <= 0)
        return;

    const juce::Rectangle<int> area (leftIndent, yIndent, textWidth, h - 2 * yIndent);
    const auto text = button.getButtonText();

    // The smooth-follow test comes first because it also applies to timing-mode buttons, which
    // keep their limit of one line there. Other buttons may wrap onto a second line.
    if (Theme::usesSmoothFollowGlyphs (&button))
        drawSmoothFollowText (g, text, font, colour, area, juce::Justification::centred, timingMode ? 1 : 2, 1.0f);
    else if (timingMode)
        FittedText::line (text, font, area.toFloat(), juce::Justification::centred).draw (g);
    else
        FittedText::lines (text, font, area, juce::Justification::centred, 2).draw (g);
}

//==============================================================================
// Toggle buttons

void OvrexLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    const int w = button.getWidth();
    const int h = button.getHeight();
    const float s = Theme::layoutScaleFor (&button);
    const bool enabled = button.isEnabled();
    const bool toggled = button.getToggleState();
    const bool header = flag (button, PropertyKeys::headerControl);

    // At most one of the three is true: Auto Stutter wins over the star, and the star over the
    // snowflake. The branches below can therefore be read in any order without a button being
    // drawn twice.
    const bool autoStutter = flag (button, PropertyKeys::autoStutterButton);
    const bool star = ! autoStutter && flag (button, PropertyKeys::favouriteStarButton);
    const bool snowflake = ! autoStutter && ! star && flag (button, PropertyKeys::snowflakeButton);

    // Height alone makes a toggle large, from 61 units up, unless one of the three special
    // switches is set. Those keep their button look at whatever height.
    if (! autoStutter && ! star && ! snowflake && h >= largeToggleHeight)
    {
        paintLargeToggle (g, w, h, toggled, button.getButtonText());
        return;
    }

    // Draws the common body for the toggles that are left. The colour is a placeholder for an
    // argument that the method does not read.
    drawButtonBackground (g, button, juce::Colours::transparentBlack, highlighted, down);

    if (autoStutter)
    {
        g.setColour (enabled ? Palette::ink : Palette::faintInk);
        // One line in a box 3 units from the sides and 2 from the top and bottom. The limits keep
        // a very small button from producing a negative width or height.
        FittedText::lines (button.getButtonText(), snappedFont (10.0f * 1.2f * s, physicalScaleOf (g), Theme::boldStyle, 0.02f),
                           { 3, 2, std::max (w - 6, 0), std::max (h - 4, 0) }, juce::Justification::centred, 1)
            .draw (g);
        return;
    }

    if (star)
    {
        // The key holds everything the star depends on, so it is never stale.
        const auto key = juce::String ("star-icon:") + switchText (button, PropertyKeys::headerControl) + ":"
                       + flagText (enabled) + ":" + flagText (toggled) + ":" + fixed9 (s);
        renderCache.draw (g, key, w, h, [=] (juce::Graphics& rg) { paintStar (rg, w, h, s, header, enabled, toggled); });
        return;
    }

    if (snowflake)
    {
        const auto colour = enabled ? Palette::ink : Palette::disabled;
        paintSnowflake (g, w, h, s, colour);

        // The caption starts right of the flake, whose centre is at 15 layout units and whose arms
        // are at most 8 long. A button 100 wide at scale 1 leaves the text 27 to 96; one narrower
        // than the start gives a width of 4 - 4 = 0, not a negative one.
        const float x = static_cast<float> (juce::roundToInt (27.0f * s));
        g.setColour (colour);
        FittedText::line ("FREEZE", unsnappedFont (13.0f * s, Theme::semiboldStyle, 0.0f),
                          juce::Rectangle<float> (x, 0.0f, std::max (static_cast<float> (w) - x, 4.0f) - 4.0f,
                                                  static_cast<float> (h)),
                          juce::Justification::centred)
            .draw (g);
        return;
    }

    // A small toggle: the button body, a light on the left in the header.
    if (header)
    {
        g.setColour (toggled ? Palette::accent : Palette::mutedInk);
        // The light is 7 layout units across and centred vertically. It ends at 21 units, 4 before
        // the caption's area begins.
        g.fillEllipse (14.0f * s, static_cast<float> (h) / 2.0f - 3.5f * s, 7.0f * s, 7.0f * s);
    }

    g.setColour ((header ? Palette::paper : Palette::ink).withAlpha (static_cast<juce::uint8> (enabled ? 0xff : 0x80)));
    const auto font = unsnappedFont ((header ? 14.0f : 14.5f) * s, Theme::semiboldStyle, 0.025f);

    juce::Rectangle<float> area (4.0f, 2.0f, static_cast<float> (std::max (w - 8, 0)),
                                 static_cast<float> (std::max (h - 4, 0)));

    if (header)
    {
        // For a header toggle the caption is centred in the space right of the light: 120 wide at
        // scale 1 gives an area from 25 to 112, with 8 units left free at the end.
        const int x = juce::roundToInt (25.0f * s);
        area = { static_cast<float> (x), 0.0f,
                 static_cast<float> (std::max (std::max (w - x, 0) - juce::roundToInt (8.0f * s), 0)),
                 static_cast<float> (h) };
    }

    FittedText::line (button.getButtonText(), font, area, juce::Justification::centred).draw (g);
}

//==============================================================================
// Linear sliders

void OvrexLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                         float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                         juce::Slider& slider)
{
    if (! flag (slider, PropertyKeys::premiumHorizontalSlider))
    {
        // Sliders without the switch get the stock JUCE drawing, uncached, because the key below
        // does not cover what that drawing depends on.
        LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style,
                                          slider);
        return;
    }

    // minSliderPos, maxSliderPos and the style are not in the key, since the custom artwork does
    // not use them. If drawLinearArtwork came to depend on one of them, it would have to be added
    // here.
    const auto key = juce::String ("linear:") + juce::String (x) + ":" + juce::String (y) + ":" + juce::String (width)
                   + ":" + juce::String (height) + ":" + fixed9 (sliderPos) + ":" + flagText (slider.isEnabled()) + ":"
                   + fixed9 (Theme::layoutScaleFor (&slider)) + ":"
                   + switchText (slider, PropertyKeys::mixSlider);

    renderCache.draw (g, key, slider.getWidth(), slider.getHeight(), [&] (juce::Graphics& rg) {
        drawLinearArtwork (rg, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
    });
}

void OvrexLookAndFeel::drawLinearArtwork (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                          juce::Slider& slider)
{
    // Makes a direct call for a slider without the switch fall back to the stock drawing too. When
    // drawLinearSlider calls, the switch is already known to be set.
    if (! flag (slider, PropertyKeys::premiumHorizontalSlider))
    {
        LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style,
                                          slider);
        return;
    }

    const auto geo = linearGeometry (x, y, width, height, sliderPos, Theme::layoutScaleFor (&slider),
                                     flag (slider, PropertyKeys::mixSlider));
    const auto& track = geo.track;
    const float corner = geo.trackHeight / 2.0f;
    const float grooveCorner = geo.groove.getHeight() / 2.0f;
    const auto valueColour = slider.isEnabled() ? Palette::accent : Palette::disabled;

    g.setColour (juce::Colour (0x21000000));
    // The layers go from back to front: shadow, bar, dark and light edge lines, groove, fill and
    // thumb. The thumb comes last because it covers the end of the fill.
    g.fillRoundedRectangle (track.translated (0.0f, 2.0f), corner);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff373d3f), track.getX(), track.getY(),
                                             juce::Colour (0xff15191a), track.getX(), track.getBottom(), false));
    g.fillRoundedRectangle (track, corner);

    g.setColour (juce::Colour (0xff101314));
    g.drawRoundedRectangle (track.reduced (0.5f), corner, 1.0f);

    g.setColour (juce::Colour (0x21ffffff));
    g.drawRoundedRectangle (track.reduced (1.6f), corner, 0.7f);

    g.setColour (juce::Colour (0xff111516));
    g.fillRoundedRectangle (geo.groove, grooveCorner);

    g.setColour (valueColour);
    // At the lowest position the fill has no width, and only the thumb marks the value.
    g.fillRoundedRectangle (geo.fill, grooveCorner);

    g.setColour (slider.isEnabled() ? juce::Colour (0xfffaf7f1) : Palette::disabled);
    g.fillRoundedRectangle (geo.thumb, 0.35f * geo.thumbWidth);
}

//==============================================================================
// Rotary knobs

void OvrexLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                         float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // Under Follow the knob shows the live value's position, not its own.
    if (const auto* follow = slider.getProperties().getVarPointer (PropertyKeys::followDisplayValue))
        sliderPos = static_cast<float> (slider.valueToProportionOfLength (static_cast<double> (*follow)));

    // sliderPos enters the key after the Follow value has replaced it. The Auto Stutter rate is
    // included because drawRotaryArtwork may take the position from it instead. The suffix, the
    // caption and the value text are left out, since they are drawn live and not stored in the
    // image.
    const auto key = juce::String ("rotary:") + juce::String (x) + ":" + juce::String (y) + ":" + juce::String (width)
                   + ":" + juce::String (height) + ":" + fixed9 (sliderPos) + ":" + fixed9 (rotaryStartAngle) + ":"
                   + fixed9 (rotaryEndAngle) + ":" + flagText (slider.isEnabled()) + ":"
                   + fixed9 (Theme::layoutScaleFor (&slider)) + ":" + presentSwitchText (slider, PropertyKeys::localMixKnob)
                   + ":" + presentSwitchText (slider, PropertyKeys::effectControlKnob) + ":"
                   + intText (slider, PropertyKeys::autoStutterDisplayRate);

    // Everything in the key but the value: a knob that Follow or automation
    // turns draws each new value over a copy of its body.
    const auto bodyKey = [&]
    {
        // The position and the rate are missing because the body part reads neither. Whatever the
        // body does come to read has to be named here as well as in the full key, or a turned knob
        // would sit on an old body.
        return juce::String ("rotary-body:") + juce::String (x) + ":" + juce::String (y) + ":" + juce::String (width)
             + ":" + juce::String (height) + ":" + fixed9 (rotaryStartAngle) + ":" + fixed9 (rotaryEndAngle) + ":"
             + flagText (slider.isEnabled()) + ":" + fixed9 (Theme::layoutScaleFor (&slider)) + ":"
             + presentSwitchText (slider, PropertyKeys::localMixKnob) + ":"
             + presentSwitchText (slider, PropertyKeys::effectControlKnob);
    };

    const auto part = [&] (RotaryPart p)
    {
        // p is copied because it is a parameter of the outer lambda and ends when that one
        // returns. The rest is held by reference to this method's arguments, which stay alive
        // while the painters run inside the call below.
        return [&, p] (juce::Graphics& rg)
        { drawRotaryArtwork (rg, x, y, width, height, sliderPos, rotaryStartAngle, rotaryEndAngle, slider, p); };
    };

    renderCache.drawOver (g, key, bodyKey, slider.getWidth(), slider.getHeight(), part (RotaryPart::body),
                          part (RotaryPart::value));

    // The value text changes far more often than the artwork: always live.
    drawRotaryArtwork (g, x, y, width, height, sliderPos, rotaryStartAngle, rotaryEndAngle, slider, RotaryPart::text);
}

void OvrexLookAndFeel::drawRotaryArtwork (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider,
                                          RotaryPart part)
{
    const auto& variant = knobVariantOf (slider);
    const bool overlay = part == RotaryPart::text;

    // The effect and mix knobs show no text in the knob, so the overlay pass ends here for them.
    if (overlay && ! variant.isMain)
        return;

    double value = slider.getValue();

    // While Auto Stutter drives the STUTTER knob it shows the rate it plays.
    if (variant.isMain)
    {
        if (const auto* rate = slider.getProperties().getVarPointer (PropertyKeys::autoStutterDisplayRate);
            rate != nullptr && rate->isInt())
        {
            const auto played = static_cast<double> (static_cast<int> (*rate));

            // A rate outside the slider's range is ignored, and the knob then keeps its own value
            // and the position passed in. A rate in range replaces both, including a position that
            // came from Follow.
            if (slider.getMinimum() <= played && played <= slider.getMaximum())
            {
                value = played;
                sliderPos = static_cast<float> (slider.valueToProportionOfLength (played));
            }
        }
    }

    const float s = Theme::layoutScaleFor (&slider);
    const int side = std::min (width, height);
    // An odd whole diameter, like the large toggle's, so that the knob is symmetrical about a
    // centre on a half unit. For a main knob in a 70-unit square: 35 - 7 = 28, so d is 57, the
    // centre 35.5, and the knob runs from 7 to 64.
    const float d = 2.0f * std::floor (static_cast<float> (side) / 2.0f - variant.e) + 1.0f;

    // Too small for the artwork (the program's knobs never are).
    if (d < 1.0f)
        return;

    const float r = d / 2.0f;
    const float cx = std::floor (static_cast<float> (x) + static_cast<float> (width) / 2.0f) + 0.5f;
    const float cy = std::floor (static_cast<float> (y) + static_cast<float> (height) / 2.0f) + 0.5f;
    const juce::Rectangle<float> knob (cx - r, cy - r, d, d);

    if (overlay)
    {
        // A slider with this switch shows no value in the knob, and its suffix and caption are
        // skipped along with it.
        if (flag (slider, PropertyKeys::externalValueLabel))
            return;

        auto text = slider.getTextFromValue (value);
        const auto suffix = storedText (slider, PropertyKeys::timingModeSuffix);

        if (suffix.isNotEmpty())
            text << " " << suffix;

        const float k = physicalScaleOf (g);
        const auto caption = storedText (slider, PropertyKeys::divisionCaption);
        g.setColour (Palette::paper);

        if (caption.isNotEmpty())
        {
            // With a caption the two lines share one box and are shifted apart, the value up by 6
            // layout units and the caption down by 16. For d 57 the box is inset by 6.84 on each
            // side, which rounds to x 14 and a side of 43.
            const auto box = roundedBox (knob.reduced (0.24f * r));
            FittedText::line (text, snappedFont (26.4f * s, k, Theme::boldStyle, 0.0f),
                              box.translated (0, -juce::roundToInt (6.0f * s)).toFloat(), juce::Justification::centred)
                .draw (g);

            g.setColour (juce::Colour (0xb8f7f4ef));
            FittedText::line (caption, snappedFont (12.0f * s, k, Theme::semiboldStyle, 0.0f),
                              box.translated (0, juce::roundToInt (16.0f * s)).toFloat(), juce::Justification::centred)
                .draw (g);
        }
        else
        {
            // Without a caption the size follows the radius: 0.27 r held between 10 and 15, then
            // times 1.2. A radius of 28.5 gives 7.7, raised to 10, so a font of 12; a radius of 50
            // gives 16.2. The height is snapped to the pixels of the live context.
            FittedText::lines (text, snappedFont (1.2f * juce::jlimit (10.0f, 15.0f, 0.27f * r), k, Theme::boldStyle, 0.0f),
                               roundedBox (knob.reduced (r / 4.0f)), juce::Justification::centred, 1)
                .draw (g);
        }

        return;
    }

    const float arcRadius = r - variant.arcInset * s;
    const auto arcStroke = roundStroke (variant.arcWidth * s);

    if (part == RotaryPart::body)
    {
        // The shadow may spread over the whole component, not just over the rectangle passed in,
        // as the cached image has the component's size.
        drawKnobBody (g, knob, variant.capInset * s, slider.isEnabled(),
                      juce::Rectangle<float> (static_cast<float> (slider.getWidth()),
                                              static_cast<float> (slider.getHeight())));

        if (variant.trackColour != 0)
            strokeArc (g, cx, cy, arcRadius, rotaryStartAngle, rotaryEndAngle, juce::Colour (variant.trackColour),
                       arcStroke);

        // The body ends before anything that depends on the value, which is what allows one stored
        // body to serve many positions.
        return;
    }

    // Linear between the two angles: from 4.0 to 8.0, a position of 0.25 gives 5.0. The arc and
    // the pointer both use it, so they meet.
    const float valueAngle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    strokeArc (g, cx, cy, arcRadius, rotaryStartAngle, valueAngle, Palette::accent, arcStroke);

    const float pointerWidth = variant.pointerWidth * s;
    // The longer of a share of the radius and a fixed length in layout units. For a main knob of
    // radius 28.5 at scale 1, 0.19 r is 5.4, so the length is 6; a radius of 50 gives 9.5.
    const float pointerLength = std::max (variant.pointerLengthOfRadius * r, variant.pointerLength * s);
    const float outerEnd = r - variant.pointerOuterInset * s;

    juce::Path pointer;
    // The pointer is built upright at the origin, reaching inwards from outerEnd above it: from y
    // -16.5 to -10.5 in the example with radius 28.5.
    pointer.addRoundedRectangle (-pointerWidth / 2.0f, -outerEnd, pointerWidth, pointerLength, variant.pointerCorner * s);
    g.setColour (Palette::paper);
    // The rotation has to come first, while the knob's centre is still the origin. Translating
    // first would swing the pointer around the component's corner.
    g.fillPath (pointer, juce::AffineTransform::rotation (valueAngle).translated (cx, cy));
}

juce::Font OvrexLookAndFeel::getSliderPopupFont (juce::Slider& slider)
{
    lastScale = juce::Component::getApproximateScaleFactorForComponent (&slider);
    // The height is fixed at 15.6 and snapped only for the component's scale, so the popup does
    // not grow with the layout scale.
    return snappedFont (15.6f, lastScale, Theme::boldStyle, 0.0f);
}

//==============================================================================
// Alert windows and call-out boxes

void OvrexLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                                     juce::TextLayout&)
{
    const int w = alert.getWidth();
    const int h = alert.getHeight();
    const juce::Rectangle<float> card (1.0f, 1.0f, static_cast<float> (std::max (w - 2, 0)),
                                       static_cast<float> (std::max (h - 2, 0)));
    // A preset dialog gets the gradient and the paper texture; other alerts get plain paper. The
    // title and message are placed alike for both.
    const bool presetDialog = flag (alert, PropertyKeys::ovrexPresetDialog);

    if (presetDialog)
        g.setGradientFill (juce::ColourGradient (Palette::paperTop, 1.0f, 1.0f, Palette::paperShade, 1.0f,
                                                 card.getHeight() + 1.0f, false));
    else
        g.setColour (Palette::paper);

    g.fillRoundedRectangle (card, cardCornerSize);

    if (presetDialog)
    {
        // The texture is clipped to the card's rounded shape, or its square corners would show in
        // the transparent window. It is translucent, so the gradient beneath still shows through,
        // and it stands alone if there is no artwork.
        juce::Path shape;
        shape.addRoundedRectangle (card, cardCornerSize);
        backgroundTexture.drawWindow (g, card, shape, 0.0f);
    }

    g.setColour (alertOutline);
    g.drawRoundedRectangle (card, cardCornerSize, 1.0f);

    const int textWidth = std::max (w - 44, 0);
    const int textHeight = std::max (h - 28, 0);
    // The title gets up to 28 units and the message up to 43 of what is left. An alert 200 high
    // has 172 for text: the title takes 28 and the message starts at y 42. One 50 high has 22,
    // which the title uses up, leaving the message a height of 0.
    const int titleHeight = std::min (28, textHeight);

    g.setColour (Palette::ink);
    FittedText::lines (alert.getName(), Theme::pixelAlignedFontFor (&alert, getAlertWindowTitleFont()),
                       { 22, 14, textWidth, titleHeight }, juce::Justification::centred, 1)
        .draw (g);

    // The message comes from a property, while the text area and layout that JUCE passes in are
    // ignored. An alert without this property therefore shows no message, even if it was given one
    // in the usual way. The title is the component's name.
    const auto message = alert.getProperties()[PropertyKeys::ovrexDialogMessage].toString();
    g.setColour (Palette::mutedInk);
    FittedText::lines (message, Theme::pixelAlignedFontFor (&alert, getAlertWindowMessageFont()),
                       { 22, 14 + titleHeight, textWidth, std::min (43, textHeight - titleHeight) },
                       juce::Justification::centredTop, 2)
        .draw (g);
}

int OvrexLookAndFeel::getAlertBoxWindowFlags()
{
    // No platform shadow, and a transparent window so the rounded corners show.
    return juce::ComponentPeer::windowAppearsOnTaskbar | juce::ComponentPeer::windowIsSemiTransparent;
}

// The heights are fixed in logical units; drawAlertBox aligns this font and the message font to
// the pixels of the alert when it draws them.
juce::Font OvrexLookAndFeel::getAlertWindowTitleFont() { return Theme::exactFont (16.0f, juce::Font::bold, 0.01f); }
juce::Font OvrexLookAndFeel::getAlertWindowMessageFont() { return Theme::exactFont (13.5f, juce::Font::plain, 0.0f); }
juce::Font OvrexLookAndFeel::getAlertWindowFont() { return Theme::exactFont (12.5f, juce::Font::plain, 0.0f); }

void OvrexLookAndFeel::drawCallOutBoxBackground (juce::CallOutBox& box, juce::Graphics& g, const juce::Path&,
                                                 juce::Image&)
{
    // The card hugs the content; the arrow towards the target is not drawn.
    juce::Path card;

    // Without content the path stays empty, and the fills and the stroke below paint nothing.
    if (auto* content = box.getChildComponent (0))
    {
        const auto b = content->getBounds().toFloat();
        // The card reaches 4.5 units beyond the content on each side: content of 100 by 50 at (12,
        // 12) gives a card of 109 by 59 at (7.5, 7.5). The half unit puts the one-unit outline on
        // whole units.
        card.addRoundedRectangle (b.getX() - 4.5f, b.getY() - 4.5f, std::max (b.getWidth() + 9.0f, 0.0f),
                                  std::max (b.getHeight() + 9.0f, 0.0f), cardCornerSize);
    }

    // The key contains the path's text, so moving or resizing the content leads to a new image
    // even when the box keeps its size.
    renderCache.draw (g, "plain-callout:" + card.toString(), box.getWidth(), box.getHeight(),
                      [&card] (juce::Graphics& rg) {
                          rg.setColour (Palette::calloutShadow);
                          // The shadow is the card itself moved down by two units, painted first
                          // so that only its lower edge shows.
                          rg.fillPath (card, juce::AffineTransform::translation (0.0f, 2.0f));
                          rg.setColour (Palette::calloutBody);
                          rg.fillPath (card);
                          rg.setColour (Palette::menuOutline);
                          rg.strokePath (card, juce::PathStrokeType (1.0f));
                      });
}

// The space around the content has to hold what is painted beyond it: 4.5 units of card and 2 of
// shadow below make 6.5. A smaller border could cut the shadow off.
int OvrexLookAndFeel::getCallOutBoxBorderSize (const juce::CallOutBox&) { return 8; }
float OvrexLookAndFeel::getCallOutBoxCornerSize (const juce::CallOutBox&) { return cardCornerSize; }

} // namespace ovrex
