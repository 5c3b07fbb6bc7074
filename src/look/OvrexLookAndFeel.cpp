#include "look/OvrexLookAndFeel.h"

#include "core/JuceCompat.h"
#include "look/PropertyKeys.h"
#include "look/Theme.h"

#include <cmath>

namespace ovrex
{

namespace
{
    namespace Palette
    {
        const juce::Colour ink { 0xff171817 };
        const juce::Colour paper { 0xfff7f4ef };
        const juce::Colour paperTop { 0xfff7f4ee };
        const juce::Colour paperShade { 0xffeee9e1 };
        const juce::Colour mutedInk { 0xff6f6a64 };
        const juce::Colour menuOutline { 0xbf34312d };
        const juce::Colour alertOutline { 0xb234312d };
        const juce::Colour calloutBody { 0xfff4f0e8 };
        const juce::Colour calloutShadow { 0x14000000 };
        const juce::Colour pill { 0xb2e8e3dc };
    } // namespace Palette

    struct ColourSetting
    {
        int id;
        juce::uint32 argb;
    };

    const ColourSetting paletteSettings[] = {
        { juce::Slider::textBoxTextColourId, 0xff171817 },
        { juce::Slider::textBoxBackgroundColourId, 0x00000000 },
        { juce::Slider::textBoxOutlineColourId, 0x00000000 },
        { juce::ComboBox::backgroundColourId, 0xfff7f4ef },
        { juce::ComboBox::textColourId, 0xff171817 },
        { juce::ComboBox::outlineColourId, 0xffd5cfc6 },
        { juce::PopupMenu::backgroundColourId, 0xffeee9e1 },
        { juce::PopupMenu::textColourId, 0xff171817 },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xff1b1c1b },
        { juce::PopupMenu::highlightedTextColourId, 0xfff7f4ef },
        { juce::ScrollBar::thumbColourId, 0xffed7540 },
        { juce::ScrollBar::trackColourId, 0x2ed5cfc6 },
        { juce::ScrollBar::backgroundColourId, 0xfff7f4ef },
        { juce::Label::textColourId, 0xff171817 },
        { juce::TooltipWindow::backgroundColourId, 0xfff7f4ef },
        { juce::TooltipWindow::textColourId, 0xff171817 },
        { juce::TooltipWindow::outlineColourId, 0xff171817 },
        { juce::TextButton::textColourOffId, 0xff171817 },
        { juce::TextButton::textColourOnId, 0xffed7540 },
        { juce::AlertWindow::backgroundColourId, 0xfff7f4ef },
        { juce::AlertWindow::textColourId, 0xff171817 },
        { juce::AlertWindow::outlineColourId, 0xffd5cfc6 },
    };

    struct ComboStyle
    {
        juce::Colour top, bottom, outline, chevron;
    };

    const ComboStyle lightCombo { juce::Colour (0xfff7f4ef), juce::Colour (0xffeee9e1), juce::Colour (0xffd5cfc6),
                                  juce::Colour (0xff171817) };
    const ComboStyle headerCombo { juce::Colour (0xff303638), juce::Colour (0xff252a2c), juce::Colour (0xff54595b),
                                   juce::Colour (0xfff7f4ef) };

    constexpr float textCornerSize = 7.0f;
    constexpr float cardCornerSize = 12.0f;
    constexpr float disabledTextAlpha = 0.5f;

    bool flag (const juce::Component& component, const juce::Identifier& key)
    {
        return static_cast<bool> (component.getProperties().getWithDefault (key, false));
    }

    // Scales a colour's alpha byte with halves rounded away from zero.
    juce::Colour withAlphaScaled (juce::Colour colour, float alpha)
    {
        const auto scaled = std::lround (static_cast<float> (colour.getAlpha()) * alpha);
        return colour.withAlpha (static_cast<juce::uint8> (juce::jlimit (0L, 255L, scaled)));
    }

    juce::String hexOf (juce::Colour colour)
    {
        return juce::String::toHexString (static_cast<int> (colour.getARGB()));
    }

    bool isMultiLine (const juce::String& text)
    {
        return text.containsAnyOf ("\r\n");
    }

    int textWidthOf (const juce::Font& font, const juce::String& text)
    {
        return static_cast<int> (std::ceil (compat::getStringBounds (font, text).getWidth()));
    }

    juce::Colour labelTextColour (const juce::Label& label)
    {
        if (auto* box = dynamic_cast<juce::ComboBox*> (label.getParentComponent()))
            if (flag (*box, PropertyKeys::headerControl))
                return Palette::paper;

        return label.findColour (juce::Label::textColourId);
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

    for (const auto& setting : paletteSettings)
        setColour (setting.id, juce::Colour (setting.argb));
}

OvrexLookAndFeel::~OvrexLookAndFeel() = default;

//==============================================================================
// Labels and text editors

juce::Font OvrexLookAndFeel::getLabelFont (juce::Label& label)
{
    lastScale = juce::Component::getApproximateScaleFactorForComponent (&label);
    return Theme::pixelAlignedFontFor (&label, label.getFont());
}

void OvrexLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    const int w = label.getWidth();
    const int h = label.getHeight();

    if (flag (label, PropertyKeys::valuePill))
    {
        static const juce::String pillKey { "value-pill" };
        renderCache.draw (g, pillKey, w, h, [w, h] (juce::Graphics& pg) {
            pg.setColour (Palette::pill);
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
        if (enabled)
            g.setColour (label.findColour (juce::Label::outlineColourId));
    }
    else
    {
        const auto font = getLabelFont (label);
        const auto textArea = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
        const auto colour = withAlphaScaled (labelTextColour (label), alpha);

        g.setColour (colour);
        g.setFont (font);

        const auto text = label.getText();
        const bool needsFitting = isMultiLine (text) || textWidthOf (font, text) > textArea.getWidth();
        const int lines = std::max (1, static_cast<int> (static_cast<float> (textArea.getHeight()) / font.getHeight()));
        const auto justification = label.getJustificationType();

        if (Theme::usesSmoothFollowGlyphs (&label))
            drawSmoothFollowText (g, text, font, colour, textArea, justification, needsFitting ? lines : 1, 1.0f);
        else if (needsFitting)
            g.drawFittedText (text, textArea, justification, lines, 1.0f);
        else
            g.drawText (text, textArea.toFloat(), justification, false);

        g.setColour (withAlphaScaled (label.findColour (juce::Label::outlineColourId), alpha));
    }

    g.drawRect (label.getLocalBounds());
}

void OvrexLookAndFeel::drawSmoothFollowText (juce::Graphics& g, const juce::String& text, juce::Font font,
                                             juce::Colour colour, juce::Rectangle<int> area,
                                             juce::Justification justification, int maximumLines,
                                             float minimumHorizontalScale)
{
    if (text.isEmpty() || area.getWidth() <= 0 || area.getHeight() <= 0)
        return;

    compat::setDirect2DHinting (font, true);
    g.setFont (font);
    g.setColour (colour);

    if (maximumLines == 1 && ! isMultiLine (text) && area.getWidth() >= textWidthOf (font, text))
        g.drawText (text, area.toFloat(), justification, false);
    else
        g.drawFittedText (text, area, justification, maximumLines, minimumHorizontalScale);
}

void OvrexLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    const auto colour = editor.findColour (juce::TextEditor::backgroundColourId);

    renderCache.draw (g, "text-background:" + hexOf (colour), editor.getWidth(), editor.getHeight(),
                      [colour, width, height] (juce::Graphics& rg) {
                          rg.setColour (colour);
                          rg.fillRoundedRectangle (0.5f, 0.5f, static_cast<float> (width - 1),
                                                   static_cast<float> (height - 1), textCornerSize);
                      });
}

void OvrexLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    const bool focused = editor.hasKeyboardFocus (true);
    const auto colour = editor.findColour (focused ? juce::TextEditor::focusedOutlineColourId
                                                   : juce::TextEditor::outlineColourId);

    if (colour.getAlpha() == 0)
        return;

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
    const float s = Theme::layoutScaleFor (&box);
    lastScale = juce::Component::getApproximateScaleFactorForComponent (&box);
    return Theme::exactFont (Theme::snapHeight (15.5f * s, lastScale), juce::Font::plain, 0.02f);
}

void OvrexLookAndFeel::drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box,
                                                            juce::Label& label)
{
    g.setColour (box.findColour (juce::ComboBox::textColourId).withAlpha (static_cast<juce::uint8> (0xa6)));
    g.setFont (getLabelFont (label));

    const auto textArea = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
    g.drawText (box.getTextWhenNothingSelected(), textArea.toFloat(), label.getJustificationType(), false);
}

void OvrexLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const auto w = static_cast<float> (width);
    const auto h = static_cast<float> (height);

    g.setGradientFill (juce::ColourGradient (Palette::paperTop, 0.0f, 0.0f, Palette::paperShade, 0.0f, h, false));
    g.fillRect (0.0f, 0.0f, w, h);

    g.setColour (Palette::menuOutline);
    g.drawRect (juce::Rectangle<float> (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f)), 1.0f);
}

juce::Font OvrexLookAndFeel::getPopupMenuFont()
{
    return Theme::exactFont (Theme::snapHeight (15.6f * 1.2f, lastScale), juce::Font::plain, 0.01f);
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
    const bool presetDialog = flag (alert, PropertyKeys::ovrexPresetDialog);

    if (presetDialog)
        g.setGradientFill (juce::ColourGradient (Palette::paperTop, 1.0f, 1.0f, Palette::paperShade, 1.0f,
                                                 card.getHeight() + 1.0f, false));
    else
        g.setColour (Palette::paper);

    g.fillRoundedRectangle (card, cardCornerSize);

    if (presetDialog)
    {
        juce::Path shape;
        shape.addRoundedRectangle (card, cardCornerSize);
        backgroundTexture.drawWindow (g, card, shape, 0.0f);
    }

    g.setColour (Palette::alertOutline);
    g.drawRoundedRectangle (card, cardCornerSize, 1.0f);

    const int textWidth = std::max (w - 44, 0);
    const int textHeight = std::max (h - 28, 0);
    const int titleHeight = std::min (28, textHeight);

    g.setColour (Palette::ink);
    g.setFont (Theme::pixelAlignedFontFor (&alert, getAlertWindowTitleFont()));
    g.drawFittedText (alert.getName(), { 22, 14, textWidth, titleHeight }, juce::Justification::centred, 1, 1.0f);

    const auto message = alert.getProperties()[PropertyKeys::ovrexDialogMessage].toString();
    g.setColour (Palette::mutedInk);
    g.setFont (Theme::pixelAlignedFontFor (&alert, getAlertWindowMessageFont()));
    g.drawFittedText (message, { 22, 14 + titleHeight, textWidth, std::min (43, textHeight - titleHeight) },
                      juce::Justification::centredTop, 2, 1.0f);
}

int OvrexLookAndFeel::getAlertBoxWindowFlags()
{
    // No platform shadow, and a transparent window so the rounded corners show.
    return juce::ComponentPeer::windowAppearsOnTaskbar | juce::ComponentPeer::windowIsSemiTransparent;
}

juce::Font OvrexLookAndFeel::getAlertWindowTitleFont() { return Theme::exactFont (16.0f, juce::Font::bold, 0.01f); }
juce::Font OvrexLookAndFeel::getAlertWindowMessageFont() { return Theme::exactFont (13.5f, juce::Font::plain, 0.0f); }
juce::Font OvrexLookAndFeel::getAlertWindowFont() { return Theme::exactFont (12.5f, juce::Font::plain, 0.0f); }

void OvrexLookAndFeel::drawCallOutBoxBackground (juce::CallOutBox& box, juce::Graphics& g, const juce::Path&,
                                                 juce::Image&)
{
    // The card hugs the content; the arrow towards the target is not drawn.
    juce::Path card;

    if (auto* content = box.getChildComponent (0))
    {
        const auto b = content->getBounds().toFloat();
        card.addRoundedRectangle (b.getX() - 4.5f, b.getY() - 4.5f, std::max (b.getWidth() + 9.0f, 0.0f),
                                  std::max (b.getHeight() + 9.0f, 0.0f), cardCornerSize);
    }

    renderCache.draw (g, "plain-callout:" + card.toString(), box.getWidth(), box.getHeight(),
                      [&card] (juce::Graphics& rg) {
                          rg.setColour (Palette::calloutShadow);
                          rg.fillPath (card, juce::AffineTransform::translation (0.0f, 2.0f));
                          rg.setColour (Palette::calloutBody);
                          rg.fillPath (card);
                          rg.setColour (Palette::menuOutline);
                          rg.strokePath (card, juce::PathStrokeType (1.0f));
                      });
}

int OvrexLookAndFeel::getCallOutBoxBorderSize (const juce::CallOutBox&) { return 8; }
float OvrexLookAndFeel::getCallOutBoxCornerSize (const juce::CallOutBox&) { return cardCornerSize; }

} // namespace ovrex
