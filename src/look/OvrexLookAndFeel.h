#pragma once

#include "look/MainBackgroundTexture.h"
#include "look/SmoothRenderCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ovrex
{

// The program's one look and feel: a warm, light, paper-like style for every
// standard widget, with variants chosen by component properties (see
// PropertyKeys.h). Most artwork goes through renderCache; text is drawn live
// on top of it.
class OvrexLookAndFeel : public juce::LookAndFeel_V4
{
public:
    OvrexLookAndFeel();
    ~OvrexLookAndFeel() override;

    //==============================================================================
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;
    int getAlertBoxWindowFlags() override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void drawComboBoxTextWhenNothingSelected (juce::Graphics&, juce::ComboBox&, juce::Label&) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

    void drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path&, juce::Image&) override;
    int getCallOutBoxBorderSize (const juce::CallOutBox&) override;
    float getCallOutBoxCornerSize (const juce::CallOutBox&) override;

    //==============================================================================
    // Draws text in the colour with a hinted copy of the font: on one line
    // when it fits, otherwise fitted into the area.
    static void drawSmoothFollowText (juce::Graphics& g, const juce::String& text, juce::Font font,
                                      juce::Colour colour, juce::Rectangle<int> area,
                                      juce::Justification justification, int maximumLines,
                                      float minimumHorizontalScale);

    // Shared by every widget this look and feel draws, and by the editor's meters.
    SmoothRenderCache renderCache { 33554432, juce::Graphics::highResamplingQuality };
    MainBackgroundTexture backgroundTexture;

protected:
    // The device scale of the component whose font was asked for last: a
    // popup menu has no component of its own to measure.
    float lastScale = 1.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OvrexLookAndFeel)
};

} // namespace ovrex
